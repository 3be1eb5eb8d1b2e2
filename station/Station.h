#pragma once
// The station: every rotator of the program with its settings and driver,
// the current rotator, the frequency control table with its switch and the
// frequency-driven operation, the settings document they are kept in, and
// the start-up and closing sequences. It needs no window: the main window is
// one view of it, the automation and rotctld servers act on it through
// TCommandSurface, and `orbalt --headless` runs it on its own.
//
// Invariants:
// - Rotator i is driven by Driver(i). The station keeps the owner's values
//   of each rotator beside its driver (title, map, enable, auto-open and the
//   view's "current" mark) and decides by them; its settings are
//   RotatorSettings(i): the driver's with the owner's values. The drivers
//   stay inside: front ends act through the command surface. The order is
//   the order of the tabs and of the document's entries.
// - New rotators are named "Rotator" + the smallest free number, counted
//   from the titles of the rotators present, so no two new rotators share a
//   name.
// - Every change of the rotator list (insert, delete, move, new settings) is
//   written to the settings document at once, and only then: the closing
//   sequence leaves the document as it is, so that an edit typed into it
//   while the station runs stays, unless the last write of the list failed
//   (see Close). Each rotator remembers the place of its entry in the
//   document, so that the keys of the entry this program does not know stay
//   with it whenever the list is written. A document that is not
//   well-formed is never replaced: writing it fails and the failure is
//   reported; the closing sequence writes only a document it has read.
//
// Nothing here shows anything: messages for the operator (load problems,
// the drivers' messages) are raised as the Message signal, and the owner
// shows them.
//
// A rotator whose device goes away while open (the read or write fails with
// an I/O error, the device path is gone) or is missing when it is to open
// is "lost": no message is raised for it; its problem says
// "lost: <device> — <reason>", its last reading is kept but stale until a
// new one comes, and every LostRetryMs the station looks (without waiting)
// whether the device path, or the link that names it, is there again and
// then opens it through OpenRotator's rules. Its opening, the operator's
// CloseRotator, new settings, its deletion and the closing sequence end the
// tries; RotatorLostChanged tells the views. Guarded steps report their exceptions through the
// user-interface services' exception dialog.
//
// Everything runs on the main thread. The drivers' command lists resume
// after their WAIT items on timers, and the owner's message boxes run nested
// event loops: the list of rotators may change meanwhile. A removed driver is
// made inert at once and freed through the event loop, so code further up
// the stack that still holds it finds it closed, never freed under its feet.

#include "ctrltable/CtrlTable.h"
#include "ctrltable/FreqOperation.h"
#include "rotator/Gs232.h"
#include "settings/StationSettings.h"
#include "station/CommandSurface.h"
#include "station/Bearing.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class TStation : public QObject, public TCommandSurface {
  Q_OBJECT
public:
  // A station kept in SettingsFile; the control table "CtrlTable.xml" lies
  // beside it. Nothing is read until Load.
  explicit TStation(const QString &SettingsFile, QObject *Parent = nullptr);
  // Frees the drivers without sending anything.
  ~TStation() override;

  QString SettingsFile() const { return FSettingsFile; }
  QString CtrlTableFile() const { return FCtrlTableFile; }

  // --- Start and close -------------------------------------------------------
  // Releases the rotators it has (RotatorRemoved each), then reads the
  // control-table switch, the control table (a table file that can't be read
  // leaves the table empty) and the rotators (RotatorAdded each); a document
  // without rotators gives one default rotator. Nothing runs the event loop
  // meanwhile: the problems found (a table file that can't be read, keys
  // that did not convert) are reported once the whole station is in, so a
  // client served behind their boxes never sees it half loaded; once the
  // station is closing, the rest of them are dropped. Throws TSettingsError
  // when the document can't be read; the station then has no rotators.
  // Nothing once the station is closing.
  void Load();
  // Opens the rotators that open at start ("AutoActive"), then runs the
  // start lists of the control table's default row. Nothing once the
  // station is closing. With OpenEveryEnabled (a station without a window,
  // where nobody is there to press Open) every enabled rotator is opened
  // too. Every open follows OpenRotator's rules: a disabled rotator stays
  // closed and its port untouched, and a port that another open rotator
  // holds is refused, the refusal naming that rotator, kept as the rotator's
  // OpenProblem and raised as a Message. Each rotator opens on its own: a
  // port that fails (its exception shown through the user-interface
  // services) becomes that rotator's OpenProblem, and the others still open.
  void Start(bool OpenEveryEnabled = false);
  // The program is ending: from now on no rotator opens, by whoever asks,
  // other than for the closing sequence's home command, so nothing turns or
  // polls after it; Load and Start do nothing. Close begins with it; the
  // owner calls it earlier when the end is asked for while the start-up is
  // still under way.
  void BeginClosing() { FClosing = true; }
  // The command surface takes no new work either.
  bool Closing() const override { return FClosing; }
  // How often a lost rotator's device is looked for.
  static constexpr int LostRetryMs = 2000;
  // The closing sequence, each step on its own so that one failure does not
  // keep the others from running: the default row's stop lists; every
  // rotator with "ReturnHome" opened if need be and sent home; every rotator
  // closed, and what they were sent allowed to leave the lines; the rotators
  // written to the document once more when their last write failed (and
  // Load read it), else nothing written. Then
  // the drivers are released, last first, each raising RotatorRemoved, and
  // the station has no rotators. Runs once; a later call only adds its
  // Done. From its
  // start the station is closing (see BeginClosing): a rotator that a client
  // asks to open while the sequence runs or waits for the lines stays
  // closed.
  // The sequence runs on the event loop where something waits (a list's
  // WAIT, the lines' drain); Done runs, and ClosingEnded is raised, once it
  // has ended: at once when nothing waited.
  void Close(std::function<void()> Done = {});
  // The closing sequence has begun, and has ended.
  bool CloseBegun() const { return FClosed; }
  bool Closed() const { return FClosingEnded; }
  // Whether Close had to write the rotators once more (their last write had
  // failed) and could not (its error was shown as any step's); the document
  // then stays as it was.
  bool ClosingSaveFailed() const { return FClosingSaveFailed; }

  // --- Rotators ----------------------------------------------------------------
  int RotatorCount() const override { return static_cast<int>(FRotators.size()); }
  TRotatorSettings RotatorSettings(int Index) const override;
  bool RotatorEnabled(int Index) const override;
  // The index of Driver, or -1 when it is none of the station's.
  int IndexOf(const QObject *Driver) const;
  // The rotator whose tab was selected last; the view sets it.
  int CurrentRotator() const override { return FCurrentRotator; }
  void SetCurrentRotator(int Index) { FCurrentRotator = Index; }
  // The view shows rotator Index's page now, or no longer (the rotator's
  // "current" mark); nothing for an index out of range.
  void SetShowing(int Index, bool Showing);
  // Rotator Index's "current" mark; false for an index out of range.
  bool Showing(int Index) const;
  QString RotatorTitle(int Index) const override;
  // "Rotator" and the smallest whole number from 1 up that no title of the
  // form "Rotator<number>" uses: the first gap, or one past the last number.
  QString NextRotatorName() const;

  // A new rotator with default settings and the next free name at Index
  // (0 to RotatorCount()); raises RotatorAdded, then writes the document.
  void InsertRotator(int Index);
  // Removes rotator Index, unless it is the last one left (false); raises
  // RotatorRemoved, then writes the document.
  bool DeleteRotator(int Index);
  // Moves rotator From to To, the others shifting by one place; raises
  // RotatorMoved (not when From is To), then writes the document.
  void MoveRotator(int From, int To);
  // New settings for rotator Index, as the options dialog confirms them: the
  // port is closed, the settings applied (RotatorChanged), the document
  // written (a failure is reported and the remaining steps run), and the
  // port opened again when the rotator opens automatically, by the rules of
  // Start's opens.
  void ApplyRotatorSettings(int Index, const TRotatorSettings &Settings);
  // Writes the control-table switch and every rotator to the document, each
  // with the keys of its entry that this program does not know. Throws
  // TSettingsError when the document can't be written; the closing sequence
  // then tries once more.
  void SaveRotators();

  // --- The station's location --------------------------------------------
  // Read by Load from "/Station".
  const TStationSettings &Location() const { return FLocation; }
  // New station settings: written to the document at once (a failure
  // throws TSettingsError and keeps the old ones); raises LocationChanged.
  void SetLocation(const TStationSettings &Settings);
  // The station's position, or why there is none.
  std::variant<TLatLon, QString> Position() const { return StationPosition(FLocation); }
  // Place read (a call through the station's country file, read again when
  // the file changed) and the bearings to it; or what went wrong.
  struct TAim {
    TPlace Place;
    TBearing Bearing;
  };
  std::variant<TAim, QString> Aim(const QString &Place);
  // Turns rotator Index to Place: the short path's bearing, or the long
  // path's, rounded to a whole degree, becomes its preset and it goes there,
  // its offsets applying as for any preset. The rotator must be enabled and
  // open. The azimuth set, or why nothing was done.
  // Source names who asked, as for GoToAzimuth.
  std::variant<double, QString> TurnTo(int Index, const QString &Place, bool LongPath,
                                       TCommandSource Source = TCommandSource::Window);

  // --- Control table -----------------------------------------------------------
  bool CtrlTableEnable() const override { return FCtrlTableEnable; }
  void SetCtrlTableEnable(bool Value) { FCtrlTableEnable = Value; }
  const TCtrlTable &CtrlTable() const { return FCtrlTable; }
  // Reads the table file again when it exists; throws when it can't be read.
  void ReloadCtrlTable();
  void AutoOperation(int Az, double Freq) override;
  // The radio is on Freq (MHz), from band following: the control table's
  // lists run on a change of row (see TFreqOperation::FollowFrequency) and
  // the row's rotator, when it names one, becomes the current rotator
  // (CurrentRotatorFollowed). Nothing turns.
  void FollowFrequency(double Freq);
  TFreqOperation &FreqOperation() { return FFreqOperation; }

signals:
  // Rotator Index was inserted, removed, or moved from From to To.
  void RotatorAdded(int Index);
  void RotatorRemoved(int Index);
  void RotatorMoved(int From, int To);
  // Rotator Index's port was opened or closed, for any reason.
  void RotatorOpened(int Index);
  void RotatorClosed(int Index);
  // Rotator Index's controller stopped answering its polls (Responding
  // false) or answers again (see TGs232::Responding).
  void RotatorRespondingChanged(int Index, bool Responding);
  // Rotator Index became lost, is no longer lost (opened again, or closed by
  // the operator), its lost problem changed, or its reading is no longer
  // stale.
  void RotatorLostChanged(int Index);
  // Rotator Index was sent to a target, or its movement there ended (see
  // TGs232::MoveTarget), whoever started it.
  void RotatorMoveTargetChanged(int Index);
  // Rotator Index's controller refused the go-to it was sent: Text says so
  // (see TGs232::MoveProblem); its target has ended.
  void RotatorMoveRefused(int Index, const QString &Text);
  // Rotator Index began or ceased to turn (see TGs232::Turning).
  void RotatorTurningChanged(int Index);
  // Rotator Index's settings changed (its title, enable, port, ...) without
  // a reading or a change of its port's state telling of it: the views show
  // its status anew.
  void RotatorChanged(int Index);
  // Rotator Index's events: position changed, preset reached (the station
  // has sent the stop with its after-movement list already), a travel bound
  // reached (the driver has stopped it), the relay states changed.
  void AzimuthChanged(int Index);
  void PresetReached(int Index);
  void BoundReached(int Index, TBoundPosition Bound);
  void RelaysChanged(int Index);
  // The closing sequence has ended (see Close).
  void ClosingEnded();
  // The frequency-driven operation turned rotator Index to Az.
  void TablePresetShown(int Index, int Az);
  // A message for the operator.
  void Message(const QString &Text, TMessageKind Kind);
  // Band following made rotator Index the current one; the view shows it.
  void CurrentRotatorFollowed(int Index);
  // The station's settings (its location, its country file) changed.
  void LocationChanged();
  // A front end's OpenRotator(Index) was refused, for Reason (which names
  // the rotator); Index may name no rotator. The station's own opens (the
  // start, new settings, the tries to open a lost rotator) tell their
  // refusals otherwise.
  void OpenRefused(int Index, const QString &Reason);

protected:
  TGs232 &Driver(int Index) override;
  const TGs232 &Driver(int Index) const;
  // Its OpenProblem is the last failure the driver reported while closed (a
  // port that would not open or was lost), or why the start did not open
  // it, cleared when it opens; the lost state is described above.
  TRotatorLive &Live(int Index) override;
  void EndLost(int Index) override;
  void OpenRotatorRefused(int Index, const TActResult &Refusal) override;

private:
  // The tests reach the drivers through it (tests/station/StationSeam.h).
  friend struct TStationSeam;

  // One rotator: its driver, the owner's values read from its settings and
  // the view's mark, and what is known of it while the program runs.
  struct TRotatorRecord {
    std::unique_ptr<TGs232> Driver;
    QString Title;
    QString MapFileName;
    bool Enable = false;
    bool AutoActive = false;
    bool Current = false;
    // The place of its entry among the document's rotator entries, as last
    // read or written; -1 while the document holds none for it.
    int Entry = -1;
    TRotatorLive Live;
  };
  // Rotator Index's (0 <= Index < RotatorCount()); throws for any other.
  TRotatorRecord &Record(int Index);
  const TRotatorRecord &Record(int Index) const;
  // The record of Driver; null once it is gone.
  TRotatorRecord *RecordOf(const QObject *Driver);
  // Takes the owner's values of Settings, keeping the view's mark.
  static void TakeOwnerValues(TRotatorRecord &Record, const TRotatorSettings &Settings);

  // A record with a new driver for Settings, wired to the station.
  std::unique_ptr<TRotatorRecord> MakeRotator(const TRotatorSettings &Settings);
  // Opens rotator Index for the station itself (the start, new settings) by
  // OpenRotator's rules: another rotator holding its port is kept as why it
  // is not open and raised as a Message; a rotator that is disabled or open
  // already is left as it is.
  void OpenAutomatically(int Index);
  // Whether Driver may open now: always, until the station is closing; then
  // only in its own closing step.
  bool MayOpen(const TGs232 *Driver) const;
  // A port failure of Driver: lost (see above), or a message that is kept
  // as why it is not open.
  void PortFailed(TGs232 *Driver, const TPortFailure &Failure);
  void Report(TGs232 *Driver, const QString &Text, TMessageKind Kind);
  // Marks Driver lost with Problem, its reading stale, and starts the tries.
  void SetLost(TGs232 *Driver, const QString &Problem);
  // Driver is no longer lost; Problem is what stays as why it is not open.
  void ClearLost(TGs232 *Driver, const QString &Problem);
  // One round of the tries: every lost rotator whose device is there again
  // is opened.
  void RetryLost();
  // Makes a removed driver inert at once and frees it through the event
  // loop; its owner's values go.
  void Dispose(std::unique_ptr<TRotatorRecord> Rotator);
  // Releases every driver, last first, each raising RotatorRemoved.
  void ReleaseAll();
  // The drivers as they are now, for loops whose steps may run nested event
  // loops: a driver freed meanwhile reads as null.
  QList<QPointer<TGs232>> Snapshot() const;
  void RaiseProblems(const QString &Text);
  // The closing sequence's steps: the rotators from Next on sent home and
  // closed, each once the one before is done; the wait for the lines'
  // drain; the save and the release; the callers told.
  void CloseRotators(const QList<QPointer<TGs232>> &Drivers, qsizetype Next);
  void WaitForDrains();
  void FinishClosing();
  void EndClosing();

  // The country file of the station settings, read when first needed and
  // again when its name or modification time changed; null with the reason
  // when there is none.
  const TCountryFile *Countries(QString *Error);

  QString FSettingsFile;
  QString FCtrlTableFile;
  TStationSettings FLocation;
  std::optional<TCountryFile> FCountries;
  QString FCountriesName;
  QDateTime FCountriesTime;
  // The rotators in the workspace's order.
  std::vector<std::unique_ptr<TRotatorRecord>> FRotators;
  int FCurrentRotator = 0;
  bool FCtrlTableEnable = false;
  TCtrlTable FCtrlTable;
  TFreqOperation FFreqOperation;
  // The document was read: saving may replace it.
  bool FLoaded = false;
  // Close has begun, and has ended.
  bool FClosed = false;
  bool FClosingEnded = false;
  QList<std::function<void()>> FClosingWaiters;
  bool FClosing = false;
  // The driver whose closing step (home, close) runs: the one that may open.
  QPointer<TGs232> FClosingStep;
  bool FClosingSaveFailed = false;
  // The last write of the rotators failed: the closing writes them once more.
  bool FRotatorsUnsaved = false;
  // Runs RetryLost while a rotator is lost.
  QTimer FLostTimer;
};

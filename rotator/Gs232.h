#pragma once
// Driver of one rotator controller on a serial line: it combines the
// controller's language (ControllerLanguage: what is said and what replies
// mean), the line's exchange (TLineExchange: the port and the one ordered
// queue of writes, reads and polls) and the rotator's state (TRotatorState:
// the readings, preset, offsets and bounds in whole degrees), and holds the
// rotator's settings as one TRotatorSettings.
//
// While open it asks the controller for its position every 100 ms ("C" or
// "C2"), takes the reply into the state and reports a changed position, a
// reached preset and a reached travel bound (for a rotator heading for that
// bound, never for one resting at it). A reply that is no reading counts as
// a missed poll.
//
// Opening tells the controller the rotator's range and speed. A go-to's
// answer is read behind it without waiting: one the controller refuses
// ("?>") ends its target at once and says why (MoveProblem). Turning tells
// whether the rotator turns: readings that still change, or a turn or go-to
// in force.
//
// Every command sent on behalf of a caller goes through DoCmd, whose command
// lists may carry several commands, WAIT pauses and relay ("Y") items, and run
// the CommandB list before every movement and the CommandA list after every
// stop.
//
// Invariants: the settings it returns are those it was given (the home
// azimuth normalised to the rotation range, the serial values in the port's
// spelling, the relay count held to the array's). The owner's values among
// them (title, map, enable, auto-open) are carried and given back, never
// used: the owner keeps and reads its own. A stop never waits behind
// an exchange. Nothing waits in a nested event loop: a command list's WAIT
// item is a timer that resumes the list, and the operations that hand a
// reply to their caller (BeginRecv, PollNow, the "GS-232B" start-up read)
// end through a callback. A driver closed or freed meanwhile sends nothing
// more.
//
// Everything runs on the main thread. Port failures and line errors never
// reach the callers: the driver closes itself and raises one message event,
// which its owner shows; an owner that takes port failures itself
// (SetPortFailure) gets those as a failure event instead and decides whether
// they become a message. The driver itself never shows anything.

#include "base/UiServices.h"
#include "rotator/RelayArray.h"
#include "rotator/RotatorSettings.h"
#include "rotator/RotatorState.h"
#include "serial/SerialLine.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;
class TLineExchange;
namespace ControllerLanguage {
struct TListItem;
}

using TReachPresetEvent = std::function<void(QObject *Sender)>;
using TReachBoundEvent = std::function<void(QObject *Sender, TBoundPosition Bound)>;
using TChangeAzElEvent = std::function<void(QObject *Sender)>;
using TMessageEvent =
    std::function<void(QObject *Sender, const QString &Text, TMessageKind Kind)>;

// A failure of the port that closed the driver: the failed operation, the
// system's error code and reason (0 and empty when there is none), and the
// message that reports it (see TGs232::ComExceptionText).
struct TPortFailure {
  TComExceptions Kind = CE_OpenFailed;
  int64_t WinError = 0;
  QString WinMessage;
  QString Text;
};
using TPortFailureEvent = std::function<void(QObject *Sender, const TPortFailure &Failure)>;

class TGs232 : public QObject {
  Q_OBJECT
public:
  explicit TGs232(QObject *Owner = nullptr);
  // Releases the port without sending anything; does not call Close.
  ~TGs232() override;

  // --- Opening and closing ---------------------------------------------------
  // Opens the port, sends the start-up commands of the model and starts the
  // poll. Called only while not Active. A port that cannot be opened is
  // reported by a message and leaves the driver closed. Nothing happens while
  // the owner's gate (SetOpenGate) refuses.
  void Open();
  // Asked by Open before anything is done: false refuses the opening. The
  // owner keeps its rules there (the station refuses once it is closing).
  void SetOpenGate(std::function<bool()> MayOpen) { FOpenGate = std::move(MayOpen); }
  // Stops the poll, sends the commands still queued behind an exchange and
  // a lone CR, discards the input and closes the port, which lets the
  // written bytes leave the line first (see Draining). No stop.
  void Close();
  // Port open and poll running.
  bool Active() const { return FActive; }
  // False ("not responding") once three polls in a row went without a reply
  // while open: the readings keep their last values and the controller is
  // asked once a second until it answers again. True while closed.
  bool Responding() const { return FResponding; }
  // Makes the driver inert for good without sending anything: stops the poll,
  // drops the event handlers and port reports and closes the port. For a
  // driver about to be freed; a command list waiting meanwhile stops.
  void Release();

  // --- Commands ----------------------------------------------------------------
  // Called once a command list, a read or a poll asked for has ended.
  using TDone = std::function<void()>;
  using TReplyDone = std::function<void(const QString &Reply)>;

  // Runs Cmd as a command list (CommandB before movements, CommandA after
  // stops). Nothing when not Active. The items run at once, up to a WAIT
  // item, whose pause delays only the rest of this list: the call returns,
  // and polls, other lists and callers go on meanwhile. Done runs once the
  // list has ended: run to its end, or dropped by a close (the rest of a
  // list is not sent once the port closes); when the driver is freed first,
  // it runs from the event loop.
  void DoCmd(const QString &Cmd, TDone Done = {});
  // Reads up to Len characters from the line with the port's read bounds,
  // once the exchanges before it are done, and hands them to Done; empty
  // when not Active (Done runs at once). A close meanwhile ends the read
  // with what had arrived.
  void BeginRecv(int Len, TReplyDone Done);
  // One poll exchange (query, read, parse) after the exchanges before it,
  // then Done; at once when not Active.
  void PollNow(TDone Done = {});

  void GoCW();
  void GoRight() { GoCW(); }
  void GoCCW();
  void GoLeft() { GoCCW(); }
  void GoUp();
  void GoDown();
  // Moving := false, then "S" with the CommandA list. Nothing when not Active.
  // The "S" waits for nothing: it goes out at once, also while a poll or a
  // console read has the line, right behind the commands queued for the
  // line; the movements of command lists that still wait (a CommandB list's
  // pause) are dropped. The CommandA list follows in the line's order.
  void Stop();

  // --- Positioning ---------------------------------------------------------------
  // Store a preset (not normalised) and mark it pending; nothing is sent.
  void SetPreset(int Az);
  void SetPreset(int Az, int El);
  // Clears the preset and the pending mark.
  void ResetPreset();
  // Sends the stored preset when Active and a preset is pending: "M" +
  // azimuth target, or with the elevation axis "W" + azimuth target + blank +
  // elevation target. An elevation target outside 0 to MaxElevation sends
  // nothing (see ControllerElevation).
  void GoPreset();
  // Marks a preset pending, sends "M" + target and then stores the normalised
  // azimuth as the preset. Nothing when not Active.
  void GoPreset(int Az);
  // Sends "W" + azimuth + blank + elevation when Active and a preset is
  // pending, then stores both as the preset; nothing when the elevation
  // target lies outside 0 to MaxElevation.
  void GoPreset(int Az, int El);
  // The controller's elevation target for Elevation in the degrees of a
  // preset (see TRotatorState::ControllerElevation, with MaxElevation).
  std::optional<int> ControllerElevation(int Elevation) const {
    return FState.ControllerElevation(Elevation, FSettings.MaxElevation);
  }
  void SetHome(int Az);
  void SetHome(int Az, int El);
  // Sends "M" + the home target (no temporary offset), also with an
  // elevation axis: home turns the azimuth only. Nothing when not Active.
  // Done runs once the home command is out (see DoCmd).
  void GoHome(TDone Done = {});
  void SetOffset(int Az);
  void SetOffset(int Az, int El);

  // Whole degrees: 0 to 450 kept in az450 mode, otherwise modulo 360 into 0..359.
  int NormalizeAngleD(int A) const { return FState.Normalise(A); }

  // The message of a port failure: "ComException " + the port's message, and
  // on a second line the device and the system's reason ("/dev/ttyUSB0:
  // Permission denied"), with the fix for a permission failure.
  static QString ComExceptionText(const QString &ComportMessage, const QString &Port,
                                  int64_t WinError, const QString &WinMessage);

  // --- Readings (read-only) ----------------------------------------------------
  // The rotator's state: readings, preset, offsets, bounds, movement.
  const TRotatorState &State() const { return FState; }
  int AzimuthD() const { return FState.Azimuth; }
  int ElevationD() const { return FState.Elevation; }
  int AzPresetD() const { return FState.AzPreset; }
  int ElPresetD() const { return FState.ElPreset; }
  int AzHomeD() const { return FState.AzHome; }
  int ElHomeD() const { return FState.ElHome; }
  int AzOffsetD() const { return FState.AzOffset; }
  int ElOffsetD() const { return FState.ElOffset; }
  int OrgAzimuthD() const { return FState.RawAzimuth; }
  int OrgElevationD() const { return FState.RawElevation; }
  // Raw azimuth above 360.
  bool Overlap() const { return FState.Overlap; }
  // The readings changed since the last Stop.
  bool Moving() const { return FState.Moving; }
  // A preset is pending. It is reached (ReachPreset) once the reading is
  // within 2° of it (on the circle in the 360° range, so that a reading of 0
  // meets a preset of 360; along the line in the 450° range) and either
  // reads the preset or has come no closer for 1.5 s: a rotator still coming
  // closer is let go on, so that the stop answering the arrival does not
  // leave it short of its target. When the preset went out with an
  // elevation ("W"), the elevation reading must meet the preset elevation
  // too, the farther of the two axes counting: the stop stops both axes.
  bool Presetting() const { return FState.Presetting; }
  // Where the rotator was last sent by GoPreset or GoHome, in the degrees of
  // the preset (temporary offset included), until it gets within 2° of it, a
  // stop or azimuth turn command goes out, or the port closes. Empty
  // otherwise.
  std::optional<int> MoveTarget() const { return FState.MoveTarget; }
  // The same for the elevation axis: the elevation a "W" sent it to (degrees
  // of the preset, elevation offset included), until the elevation reading
  // gets within 2° of it, a stop or elevation turn ("U", "D", "E") goes out,
  // or the port closes. An "M" leaves it as it is.
  std::optional<int> ElevationTarget() const { return FState.ElMoveTarget; }
  // Why the last go-to did not start: the controller refused its command
  // ("?>"). Empty once a later go-to, a stop or a turn goes out, or the port
  // opens or closes.
  QString MoveProblem() const { return FMoveProblem; }
  // The rotator turns: its readings are still changing, or a turn or a
  // go-to it was sent is in force. Unlike Moving, which the bound check
  // uses, it is false for a rotator at rest after an opening or a stop.
  bool Turning() const { return FTurning; }
  TRelayArray *RelayArray() const { return FRelayArray; }

  // --- Settings (read-write) ---------------------------------------------------
  // Takes every value of Settings, in the order of the settings document's
  // keys. The controller settings send their commands when Active, so
  // owners apply settings to a closed driver.
  void ApplySettings(const TRotatorSettings &Settings);
  // The settings as they are now: every value given, the home azimuth
  // normalised to the rotation range, the serial values in the port's
  // spelling.
  TRotatorSettings Settings() const;

  // "GS-232A", "GS-232B" or "KELVANE"; decides the centre-position command.
  QString Model() const { return FSettings.Model; }
  void SetModel(const QString &Value) { FSettings.Model = Value; }
  // Sends the centre-position command when Active.
  TCenterPosition CenterPosition() const { return FSettings.CenterPosition; }
  void SetCenterPosition(TCenterPosition Value);
  // Sets the travel bounds; sends "P36" or "P45" when Active.
  TAzimuthAngle AzimuthAngle() const { return FSettings.AzimuthAngle; }
  void SetAzimuthAngle(TAzimuthAngle Value);
  // "1" (low) to "4" (high); sends "X" + its first character when Active.
  QString RotationSpeed() const { return FSettings.RotationSpeed; }
  void SetRotationSpeed(const QString &Value);
  // The controller has an elevation axis: poll with "C2", preset with "W".
  bool ElEnable() const { return FSettings.Elevation; }
  void SetElEnable(bool Value) { FSettings.Elevation = Value; }
  // The highest elevation the rotator turns to (90 or 180).
  int MaxElevation() const { return FSettings.MaxElevation; }
  bool ReturnHome() const { return FSettings.ReturnHome; }
  void SetReturnHome(bool Value) { FSettings.ReturnHome = Value; }
  // Command list run before every movement command.
  QString CommandB() const { return FSettings.CommandB; }
  void SetCommandB(const QString &Value) { FSettings.CommandB = Value; }
  // Command list run after every stop command.
  QString CommandA() const { return FSettings.CommandA; }
  void SetCommandA(const QString &Value) { FSettings.CommandA = Value; }
  // Temporary azimuth offset used by presets, whole degrees.
  int TempOffsetD() const { return FState.TempOffset; }
  void SetTempOffsetD(int Value) { FState.TempOffset = Value; }

  // Serial settings, read from and written to the port as text.
  QString Port() const;
  void SetPort(const QString &Value);
  QString BaudRate() const;
  void SetBaudRate(const QString &Value);
  QString DataBits() const;
  void SetDataBits(const QString &Value);
  QString Parity() const;
  void SetParity(const QString &Value);
  QString StopBits() const;
  void SetStopBits(const QString &Value);
  QString FlowControl() const;
  void SetFlowControl(const QString &Value);

  // --- Events ------------------------------------------------------------------
  // Raised on the main thread when a poll's reply has been read, in this
  // order.
  const TReachPresetEvent &ReachPreset() const { return FReachPreset; }
  void SetReachPreset(TReachPresetEvent Handler) { FReachPreset = std::move(Handler); }
  const TReachBoundEvent &ReachBound() const { return FReachBound; }
  void SetReachBound(TReachBoundEvent Handler) { FReachBound = std::move(Handler); }
  const TChangeAzElEvent &ChangeAzEl() const { return FChangeAzEl; }
  void SetChangeAzEl(TChangeAzElEvent Handler) { FChangeAzEl = std::move(Handler); }
  // A message for the operator: the "GS-232B" notice of Open and the report
  // of a port failure or line error (at most one per failure). The owner
  // shows it; the handler may run a nested event loop (a modal box), during
  // which the driver may be closed or freed.
  const TMessageEvent &Message() const { return FMessage; }
  void SetMessage(TMessageEvent Handler) { FMessage = std::move(Handler); }
  // A port failure (a port that would not open, a read or write that
  // failed), raised once the driver is closed. While a handler is set it
  // takes the place of the failure's message event: the owner decides
  // whether the operator sees a message. The handler may run a nested event
  // loop, during which the driver may be opened again, closed or freed.
  const TPortFailureEvent &PortFailure() const { return FPortFailure; }
  void SetPortFailure(TPortFailureEvent Handler) { FPortFailure = std::move(Handler); }

signals:
  // The port was opened (Active true) or closed, by Close or by a failure.
  // Release reports nothing: the driver is inert from then on.
  void ActiveChanged(bool Active);
  // Responding() changed: the controller stopped answering, answered again,
  // or the driver opened or closed while it was not answering.
  void RespondingChanged(bool Responding);
  // MoveTarget(), ElevationTarget() or MoveProblem() changed: a movement to
  // a target was sent, or ended.
  void MoveTargetChanged();
  // The controller refused a go-to (see MoveProblem): Text says so. Raised
  // once its target has ended.
  void MoveRefused(const QString &Text);
  // Turning() changed.
  void TurningChanged(bool Turning);
  // Draining() became false: what was written before the close has left, or
  // was given up.
  void DrainEnded();

public:
  // The port still transmits what was written before Close (see
  // TComPortBase::Draining); owners that end the program wait for it.
  bool Draining() const;

private:
  // Writes the queued commands and a stop at once, whatever the line does;
  // false when the port is (or got) closed.
  bool SendStop(const QString &Text);

  void PollTimerFired();
  // Queues one poll exchange; its reply is taken in FinishPoll (the checks
  // and reports only for a poll of the timer), then Done runs. A controller
  // with an elevation axis answers "C2" with its whole reply, read to its
  // line end (AzEl), so that no elevation digit is cut off.
  void StartPoll(bool FromTick, TDone Done = {});
  void FinishPoll(const QString &Reply, bool FromTick, bool AzEl);
  // Counts polls without a reply and sets Responding.
  void NoteAnswer(bool Answered);
  void SetResponding(bool Value);
  // Ends the exchanges of an open period: the lists, reads and polls of the
  // period end.
  void EndSession();
  void SendCenterPosition();
  // A command list on its way: its items still to run, in order.
  struct TListRun;
  // Runs the items of Run up to its end, or up to a WAIT, after which a
  // timer runs the rest.
  void RunList(const std::shared_ptr<TListRun> &Run);
  // Writes Text once the exchange under way is done; false when the driver
  // is gone, the port failed or is closed afterwards.
  bool SendRaw(const QString &Text);
  void PresetCheck();
  // Starts the watch of the approach to the preset anew (a new preset, or the
  // rotator sent again).
  void ForgetApproach();
  // Ends the movement target once the reading is within 2° of it.
  void MoveTargetCheck();
  // Sets the targets and, when given, the move problem; reports a change.
  void SetMoveTargets(std::optional<int> Az, std::optional<int> El,
                      std::optional<QString> Problem = std::nullopt);
  // Reads the controller's answer to the go-to Cmd just written; a refusal
  // ends its target (the elevation's too WithElevation) and is reported.
  void ReadGoToAnswer(QString Cmd, bool WithElevation);
  // Sends the range and, when one is set, the speed.
  void SendRangeAndSpeed();
  // Takes a new reading into the watch of whether the readings change.
  void NoteReading();
  // Notes the turns in force after Item went out.
  void NoteSent(const ControllerLanguage::TListItem &Item);
  // Works Turning out anew and reports a change.
  void UpdateTurning();
  // Runs a go-to command and, when it went out, keeps Az (degrees of a
  // preset) as the movement target, and El, when given, as the elevation
  // target. False when the driver was freed meanwhile.
  bool GoTo(const QString &Cmd, int Az, std::optional<int> El = std::nullopt, TDone Done = {});
  // Reports a close once the driver is closed: answering again, no target,
  // and ActiveChanged when it was open.
  void ReportClosed(bool WasActive);
  // Stops the rotator and reports the bound when the reading lies at or beyond
  // a travel bound and the rotator heads for it; true when it stopped it.
  bool BoundCheck();
  // Reports a change of 2° or more; MayMarkMoving false keeps the moving
  // mark off (a stop in this tick stands).
  void ChangeReport(bool MayMarkMoving = true);
  void ComPortException(TComExceptions Kind, const QString &ComportMessage, int64_t WinError,
                        const QString &WinMessage);
  void ComPortError(unsigned Errors);
  void CloseAfterFailure();
  void RaiseMessage(const QString &Text, TMessageKind Kind);
  // Raises what a handler run from the event loop threw as an error message;
  // logs it once the driver is gone.
  std::function<void(const QString &)> FailureReport();

  bool bInitialization = true;
  TLineExchange *FExchange;
  QTimer *PollTimer;
  TRelayArray *FRelayArray;
  TRotatorSettings FSettings;
  TRotatorState FState;
  // The readings at the last change report.
  int iAzBefore = 0;
  int iElBefore = 0;
  bool FActive = false;
  bool FResponding = true;
  QString FMoveProblem;
  bool FTurning = false;
  // Turns by hand in force, of the azimuth and of the elevation.
  bool FTurnAz = false;
  bool FTurnEl = false;
  // The raw reading where it last moved by 2° or more (the first of an
  // opening), and since when it stands there.
  std::optional<std::pair<int, int>> FRestReading;
  QElapsedTimer FReadingMoved;
  // The bound the rotator was last stopped at and its travel position then,
  // until a movement is sent or the port opens.
  std::optional<std::pair<TBoundPosition, int>> FBoundStop;
  // Go-tos sent, so that only the answer to the latest one counts.
  uint64_t FGoTos = 0;
  TReachBoundEvent FReachBound;
  TReachPresetEvent FReachPreset;
  TChangeAzElEvent FChangeAzEl;
  TMessageEvent FMessage;
  TPortFailureEvent FPortFailure;
  std::function<bool()> FOpenGate;
  // Within reach of the preset: the closest the reading came (degrees off)
  // and since when.
  std::optional<int64_t> FClosest;
  QElapsedTimer FClosestSince;
  // The travel position (TravelPosition) at the last change report, unknown
  // until the first report after an opening, and the bound the rotator
  // headed for in that report's change (bpNone: no azimuth change known).
  std::optional<int> FTravelBefore;
  TBoundPosition FHeading = bpNone;

  // Counts the open periods: bumped by every open and every close, so that a
  // command list, a wait or a read's callback of an earlier period does
  // nothing.
  uint64_t FSession = 0;
  // Stops sent so far (see TListRun::Stops).
  uint64_t FStops = 0;
  // A poll tick is queued and not yet run.
  bool FTickQueued = false;
  // Polls in a row without a reply.
  int FMissedPolls = 0;
  // A failure report is being handled; reports raised by closing the failed
  // port are part of it.
  bool FReporting = false;
};

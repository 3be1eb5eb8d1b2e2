#include "station/Station.h"

#include "base/UiServices.h"
#include "serial/SerialLine.h"
#include "settings/SettingsDocument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>

namespace {

const QString RotatorPrefix = QStringLiteral("Rotator");
// The longest the closing sequence waits for the lines to send what it wrote.
constexpr int DrainWaitMs = 2000;
// The device path a rotator's port names, as the port opens it.
QString DeviceOf(const TGs232 &Driver) { return TComPortBase::DevicePath(Driver.Port()); }

// The device path, or what it links to, is there (a stat, which never waits
// for the device itself).
bool DeviceThere(const QString &Device) { return QFileInfo::exists(Device); }

// A failure that says the device itself has gone: a port that would not open
// for want of its device, or a read or write that failed with an I/O error.
// A refused permission, a device held by another program or a setting the
// device refuses are no loss.
bool DeviceGone(const TPortFailure &Failure) {
  if (Failure.Kind == CE_OpenFailed)
    return Failure.WinError == ENOENT || Failure.WinError == ENODEV || Failure.WinError == ENXIO;
  return Failure.WinError == EIO || Failure.WinError == ENXIO || Failure.WinError == ENODEV ||
         Failure.WinError == EPIPE;
}

QString LostProblem(const QString &Device, const QString &Reason) {
  return QCoreApplication::translate("TStation", "lost: %1 — %2").arg(Device, Reason);
}

QString NotConnected() {
  return QCoreApplication::translate("TStation", "the device is not connected");
}

// The reason of a failure in the operator's words, with the system's own.
QString LostReason(const TPortFailure &Failure) {
  if (Failure.WinMessage.isEmpty())
    return QCoreApplication::translate("TStation", "the device stopped working");
  return QCoreApplication::translate("TStation", "the device stopped working (%1)")
      .arg(Failure.WinMessage);
}

} // namespace

TStation::TStation(const QString &SettingsFile, QObject *Parent)
    : QObject(Parent), FSettingsFile(SettingsFile),
      FCtrlTableFile(QFileInfo(SettingsFile).absoluteDir().filePath(
          QStringLiteral("CtrlTable.xml"))),
      FFreqOperation([this] {
        TFreqOperation::TLinks Links;
        Links.CtrlTableEnable = &FCtrlTableEnable;
        Links.CtrlTable = &FCtrlTable;
        Links.RotatorCount = [this] { return RotatorCount(); };
        Links.Turn = [this](int Index, int Az, int Offset) {
          return GoToTableAzimuth(Index, Az, Offset).Done();
        };
        // The table's lists run in the closing sequence too (the default
        // row's stop lists), so they go to an open rotator's line whatever
        // the station is doing.
        Links.Send = [this](int Index, const QString &Commands, std::function<void()> Done) {
          if (Index >= 0 && Index < RotatorCount())
            Driver(Index).DoCmd(Commands, std::move(Done));
          else if (Done)
            Done();
        };
        Links.RotatorEnabled = [this](int Index) { return RotatorEnabled(Index); };
        Links.ShowPreset = [this](int Index, int Az) { emit TablePresetShown(Index, Az); };
        return Links;
      }()) {
  FLostTimer.setInterval(LostRetryMs);
  connect(&FLostTimer, &QTimer::timeout, this, [this] { Guarded([this] { RetryLost(); }); });
}

TStation::~TStation() { FRotators.clear(); }

// --- Rotators --------------------------------------------------------------------------

TGs232 &TStation::Driver(int Index) {
  return const_cast<TGs232 &>(std::as_const(*this).Driver(Index));
}

const TGs232 &TStation::Driver(int Index) const { return *Record(Index).Driver; }

TRotatorLive &TStation::Live(int Index) { return Record(Index).Live; }

TStation::TRotatorRecord &TStation::Record(int Index) {
  return const_cast<TRotatorRecord &>(std::as_const(*this).Record(Index));
}

const TStation::TRotatorRecord &TStation::Record(int Index) const {
  if (Index < 0 || Index >= RotatorCount())
    throw std::out_of_range("No rotator at this index");
  return *FRotators[static_cast<size_t>(Index)];
}

TStation::TRotatorRecord *TStation::RecordOf(const QObject *Driver) {
  const int Index = IndexOf(Driver);
  return Index < 0 ? nullptr : FRotators[static_cast<size_t>(Index)].get();
}

void TStation::TakeOwnerValues(TRotatorRecord &Record, const TRotatorSettings &Settings) {
  Record.Title = Settings.Title;
  Record.MapFileName = Settings.MapFileName;
  Record.Enable = Settings.Enable;
  Record.AutoActive = Settings.AutoActive;
}

void TStation::SetShowing(int Index, bool Showing) {
  if (Index >= 0 && Index < RotatorCount())
    Record(Index).Current = Showing;
}

bool TStation::Showing(int Index) const {
  return Index >= 0 && Index < RotatorCount() && Record(Index).Current;
}

QString TStation::RotatorTitle(int Index) const { return Record(Index).Title; }

TRotatorSettings TStation::RotatorSettings(int Index) const {
  TRotatorSettings Settings = Driver(Index).Settings();
  const TRotatorRecord &O = Record(Index);
  Settings.Title = O.Title;
  Settings.MapFileName = O.MapFileName;
  Settings.Enable = O.Enable;
  Settings.AutoActive = O.AutoActive;
  return Settings;
}

bool TStation::RotatorEnabled(int Index) const {
  return Index >= 0 && Index < RotatorCount() && Record(Index).Enable;
}

int TStation::IndexOf(const QObject *Driver) const {
  for (size_t I = 0; I < FRotators.size(); ++I)
    if (FRotators[I]->Driver.get() == Driver)
      return static_cast<int>(I);
  return -1;
}

namespace {

// The numbers that titles of the form "Rotator<number>" use, and the
// smallest free one. Numbers only ever join, so the smallest free number
// only grows: naming many rotators takes time in proportion to their count.
class TRotatorNumbers {
public:
  void Add(const QString &Title) {
    if (!Title.startsWith(RotatorPrefix, Qt::CaseSensitive))
      return;
    try {
      FUsed.insert(TextToInteger(Title.mid(RotatorPrefix.size(), 7)));
    } catch (const TConvertError &) {
    }
  }
  // The smallest free number's name, which is in use from then on.
  QString Take() {
    while (FUsed.count(FFree))
      ++FFree;
    FUsed.insert(FFree);
    return RotatorPrefix + QString::number(FFree);
  }

private:
  std::set<int> FUsed;
  int FFree = 1;
};

} // namespace

QString TStation::NextRotatorName() const {
  TRotatorNumbers Numbers;
  for (const auto &Rotator : FRotators)
    Numbers.Add(Rotator->Title);
  return Numbers.Take();
}

std::unique_ptr<TStation::TRotatorRecord> TStation::MakeRotator(const TRotatorSettings &Settings) {
  auto Rotator = std::make_unique<TRotatorRecord>();
  Rotator->Driver = std::make_unique<TGs232>();
  TGs232 *D = Rotator->Driver.get();
  D->ApplySettings(Settings);
  TakeOwnerValues(*Rotator, Settings);
  D->SetOpenGate([this, D] { return MayOpen(D); });
  // Each report names the rotator by its place at the time it is raised.
  D->SetChangeAzEl([this, D](QObject *Sender) {
    // A new reading: the one kept from before a loss is no longer shown as
    // stale.
    TRotatorRecord *R = RecordOf(D);
    const bool WasStale = R && std::exchange(R->Live.Stale, false);
    const QPointer<TGs232> Self(D);
    if (const int I = IndexOf(Sender); I >= 0)
      emit AzimuthChanged(I);
    if (WasStale && Self)
      if (const int I = IndexOf(D); I >= 0)
        emit RotatorLostChanged(I);
  });
  // Arrival at the preset ends the movement with the stop and its
  // after-movement list, whoever sent the rotator there and whether or not a
  // view shows it.
  D->SetReachPreset([this, D](QObject *) {
    // Once the station is closing its sequence alone speaks on the lines: a
    // stop with its after-movement list must not cut into the homing.
    if (FClosing)
      return;
    const QPointer<TGs232> Self(D);
    D->DoCmd(QStringLiteral("S"));
    // The stop's list may wait, and the rotator may be removed meanwhile.
    if (Self)
      if (const int I = IndexOf(D); I >= 0)
        emit PresetReached(I);
  });
  D->SetReachBound([this](QObject *Sender, TBoundPosition Bound) {
    if (const int I = IndexOf(Sender); I >= 0)
      emit BoundReached(I, Bound);
  });
  D->RelayArray()->SetChangeRelays([this, D](QObject *) {
    if (const int I = IndexOf(D); I >= 0)
      emit RelaysChanged(I);
  });
  D->SetMessage(
      [this, D](QObject *, const QString &Text, TMessageKind Kind) { Report(D, Text, Kind); });
  D->SetPortFailure(
      [this, D](QObject *, const TPortFailure &Failure) { PortFailed(D, Failure); });
  connect(D, &TGs232::ActiveChanged, this, [this, D](bool Active) {
    TRotatorRecord *R = RecordOf(D);
    const bool WasLost = Active && R && R->Live.Lost;
    if (Active && R) {
      R->Live.OpenProblem.clear();
      R->Live.Lost = false;
    }
    const QPointer<TGs232> Self(D);
    int I = IndexOf(D);
    if (I < 0)
      return;
    if (Active)
      emit RotatorOpened(I);
    else
      emit RotatorClosed(I);
    if (WasLost && Self && (I = IndexOf(D)) >= 0)
      emit RotatorLostChanged(I);
  });
  connect(D, &TGs232::RespondingChanged, this, [this, D](bool Responding) {
    if (const int I = IndexOf(D); I >= 0)
      emit RotatorRespondingChanged(I, Responding);
  });
  connect(D, &TGs232::MoveRefused, this, [this, D](const QString &Text) {
    if (const int I = IndexOf(D); I >= 0)
      emit RotatorMoveRefused(I, Text);
  });
  connect(D, &TGs232::TurningChanged, this, [this, D] {
    if (const int I = IndexOf(D); I >= 0)
      emit RotatorTurningChanged(I);
  });
  connect(D, &TGs232::MoveTargetChanged, this, [this, D] {
    // The movement ended: whoever set the target is forgotten with it.
    if (TRotatorRecord *R = RecordOf(D); R && !D->MoveTarget() && !D->ElevationTarget())
      R->Live.TargetSource = TCommandSource::Window;
    if (const int I = IndexOf(D); I >= 0)
      emit RotatorMoveTargetChanged(I);
  });
  return Rotator;
}

void TStation::Report(TGs232 *Driver, const QString &Text, TMessageKind Kind) {
  // A port failure closes the driver before it is reported: a message that
  // comes while closed is kept as why the rotator is not open, so a client
  // refused later is told it, not only that the port is closed.
  if (TRotatorRecord *R = RecordOf(Driver); R && !Driver->Active())
    R->Live.OpenProblem = Text;
  emit Message(Text, Kind);
}

void TStation::PortFailed(TGs232 *Driver, const TPortFailure &Failure) {
  const QString Device = DeviceOf(*Driver);
  const bool Missing = !DeviceThere(Device);
  // A rotator already lost stays lost whatever its tries meet, quietly; the
  // closing sequence starts no new loss, as nothing would try again.
  const TRotatorRecord *R = RecordOf(Driver);
  const bool Lost = (R && R->Live.Lost) || (!FClosing && !Driver->Port().isEmpty() &&
                                       (Missing || DeviceGone(Failure)));
  if (!Lost) {
    Report(Driver, Failure.Text, mkInformation);
    return;
  }
  SetLost(Driver, LostProblem(Device, Missing ? NotConnected() : LostReason(Failure)));
}

void TStation::SetLost(TGs232 *Driver, const QString &Problem) {
  TRotatorRecord *R = RecordOf(Driver);
  if (!R)
    return;
  const bool Changed = !R->Live.Lost || R->Live.OpenProblem != Problem;
  R->Live.Lost = true;
  R->Live.Stale = true;
  R->Live.OpenProblem = Problem;
  if (!FClosing && !FLostTimer.isActive())
    FLostTimer.start();
  if (const int I = IndexOf(Driver); Changed && I >= 0)
    emit RotatorLostChanged(I);
}

void TStation::ClearLost(TGs232 *Driver, const QString &Problem) {
  TRotatorRecord *R = RecordOf(Driver);
  if (!R || !R->Live.Lost)
    return;
  R->Live.Lost = false;
  R->Live.OpenProblem = Problem;
  if (const int I = IndexOf(Driver); I >= 0)
    emit RotatorLostChanged(I);
}

void TStation::EndLost(int Index) {
  if (Index >= 0 && Index < RotatorCount())
    ClearLost(&Driver(Index), QString());
}

void TStation::RetryLost() {
  if (FClosing) {
    FLostTimer.stop();
    return;
  }
  bool Any = false;
  // An opening reports to the views, which may change the rotators: the
  // drivers as they are now, skipping any removed meanwhile.
  for (const QPointer<TGs232> &D : Snapshot()) {
    if (FClosing)
      break;
    if (!D || !RotatorLost(IndexOf(D)))
      continue;
    const QString Device = DeviceOf(*D);
    if (!DeviceThere(Device)) {
      Any = true;
      SetLost(D, LostProblem(Device, NotConnected()));
      continue;
    }
    // The device is back: opened by the rules of any client's open. A
    // failure keeps it lost (see PortFailed); a refusal (another rotator
    // holds the port) is its problem until the next try, and is not told
    // again at every try.
    const TActResult Opened = TryOpenRotator(IndexOf(D));
    if (D && RotatorLost(IndexOf(D))) {
      Any = true;
      if (!Opened.Done())
        SetLost(D, LostProblem(Device, Opened.Reason));
    }
  }
  if (!Any)
    FLostTimer.stop();
}

bool TStation::MayOpen(const TGs232 *Driver) const {
  return !FClosing || (FClosingStep && FClosingStep.data() == Driver);
}

void TStation::Dispose(std::unique_ptr<TRotatorRecord> Rotator) {
  if (!Rotator || !Rotator->Driver)
    return;
  // The record goes at once; the driver is inert at once (no more polls,
  // events or port reports) and freed through the event loop.
  Rotator->Driver->Release();
  Rotator->Driver.release()->deleteLater();
}

void TStation::InsertRotator(int Index) {
  Index = std::clamp(Index, 0, RotatorCount());
  FRotators.insert(FRotators.begin() + Index,
                   MakeRotator(TRotatorSettings::NewRotator(NextRotatorName())));
  emit RotatorAdded(Index);
  SaveRotators();
}

bool TStation::DeleteRotator(int Index) {
  if (RotatorCount() < 2 || Index < 0 || Index >= RotatorCount())
    return false;
  std::unique_ptr<TRotatorRecord> Removed = std::move(FRotators[static_cast<size_t>(Index)]);
  FRotators.erase(FRotators.begin() + Index);
  Dispose(std::move(Removed));
  if (FCurrentRotator >= RotatorCount())
    FCurrentRotator = RotatorCount() - 1;
  emit RotatorRemoved(Index);
  SaveRotators();
  return true;
}

void TStation::MoveRotator(int From, int To) {
  const int N = RotatorCount();
  if (From < 0 || From >= N || To < 0 || To >= N)
    return;
  if (From != To) {
    auto Begin = FRotators.begin();
    if (From < To)
      std::rotate(Begin + From, Begin + From + 1, Begin + To + 1);
    else
      std::rotate(Begin + To, Begin + From, Begin + From + 1);
    emit RotatorMoved(From, To);
  }
  SaveRotators();
}

void TStation::ApplyRotatorSettings(int Index, const TRotatorSettings &Settings) {
  const QPointer<TGs232> D = &Driver(Index);
  // New settings end the tries to open a lost rotator: the port they name
  // opens below when it opens automatically.
  ClearLost(D, QString());
  // The controller and line settings change only while the port is closed.
  if (D && IndexOf(D) >= 0 && D->Active())
    D->Close();
  // A receiver of the closing report may have removed the rotator (a removed
  // driver is inert for good, even while it waits to be freed) or opened it
  // again; settings never go to an open line.
  if (!D || IndexOf(D) < 0 || D->Active())
    return;
  D->ApplySettings(Settings);
  TakeOwnerValues(*RecordOf(D), Settings);
  emit RotatorChanged(IndexOf(D));
  // The settings in memory have changed already; a document that can't be
  // written is reported, and the port still follows them.
  Guarded([this] { SaveRotators(); });
  if (D && IndexOf(D) >= 0 && Settings.AutoActive)
    OpenAutomatically(IndexOf(D));
}

void TStation::OpenAutomatically(int Index) {
  const QPointer<TGs232> D = &Driver(Index);
  const TActResult Opened = TryOpenRotator(Index);
  if (Opened.Refusal != TRefusal::PortHeld)
    return;
  if (TRotatorRecord *R = RecordOf(D))
    R->Live.OpenProblem = Opened.Reason;
  emit Message(Opened.Reason, mkInformation);
}

void TStation::OpenRotatorRefused(int Index, const TActResult &Refusal) {
  emit OpenRefused(Index, Refusal.Reason);
}

void TStation::SaveRotators() {
  QList<TRotatorSettings> List;
  QList<int> Entries;
  for (int I = 0; I < RotatorCount(); ++I) {
    List.append(RotatorSettings(I));
    Entries.append(Record(I).Entry);
  }
  // Until the document has taken the list, the closing writes it once more.
  FRotatorsUnsaved = true;
  ::SaveRotators(FSettingsFile, FCtrlTableEnable, List, Entries);
  FRotatorsUnsaved = false;
  for (int I = 0; I < RotatorCount(); ++I)
    Record(I).Entry = I;
}

// --- Control table ------------------------------------------------------------------

void TStation::ReloadCtrlTable() {
  if (QFileInfo::exists(FCtrlTableFile))
    FCtrlTable.Load(FCtrlTableFile);
}

void TStation::AutoOperation(int Az, double Freq) { FFreqOperation.AutoOperation(Az, Freq); }

// --- Start and close ---------------------------------------------------------------

void TStation::RaiseProblems(const QString &Text) {
  if (!Text.isEmpty())
    emit Message(Text, mkInformation);
}

void TStation::ReleaseAll() {
  // Last first, so that every report names a place that still exists.
  while (!FRotators.empty()) {
    Dispose(std::move(FRotators.back()));
    FRotators.pop_back();
    emit RotatorRemoved(RotatorCount());
  }
}

QList<QPointer<TGs232>> TStation::Snapshot() const {
  QList<QPointer<TGs232>> Drivers;
  for (const auto &Rotator : FRotators)
    Drivers.append(Rotator->Driver.get());
  return Drivers;
}

void TStation::Load() {
  if (FClosing)
    return;
  ReleaseAll();
  FLoaded = false;
  FRotatorsUnsaved = false;
  FCurrentRotator = 0;

  TSettingsStore Ini(FSettingsFile);
  TLoadProblems Problems;
  FCtrlTableEnable = ReadCtrlTableEnable(Ini, Problems);
  FLocation = ReadStationSettings(Ini, Problems);
  // A control table file that can't be read leaves the table empty; the
  // rotators are still loaded, so that a later save of the rotators can't
  // replace the stored ones by an empty list. Its error is shown with the
  // other problems, once the station is complete.
  std::exception_ptr TableError;
  try {
    ReloadCtrlTable();
  } catch (...) {
    TableError = std::current_exception();
  }
  const QString TableNote = FCtrlTable.LoadNote();

  // An entry without a title takes the name a new rotator would get next to
  // the entries before it. Each rotator remembers the place of its entry,
  // whose keys this program does not know are written with it later.
  TRotatorNumbers Numbers;
  int Entry = 0;
  for (TRotatorSettings &Settings :
       ReadRotatorEntries(Ini, Problems).value_or(QList<TRotatorSettings>())) {
    if (Settings.Title.isEmpty())
      Settings.Title = Numbers.Take();
    else
      Numbers.Add(Settings.Title);
    FRotators.push_back(MakeRotator(Settings));
    FRotators.back()->Entry = Entry++;
  }
  // No rotators stored (or a rotator section without entries): one default
  // rotator, so that there always is a current rotator.
  if (FRotators.empty())
    FRotators.push_back(MakeRotator(TRotatorSettings::NewRotator(NextRotatorName())));
  FLoaded = true;
  for (int I = 0; I < RotatorCount(); ++I)
    emit RotatorAdded(I);

  // The problems, each of which may run the event loop behind its box; an
  // end asked for meanwhile drops the rest.
  if (TableError && !FClosing)
    Guarded([&] { std::rethrow_exception(TableError); });
  if (!FClosing)
    RaiseProblems(TableNote);
  if (!FClosing)
    RaiseProblems(LoadProblemsMessage(Problems));
}

void TStation::FollowFrequency(double Freq) {
  const std::optional<int> Index = FFreqOperation.FollowFrequency(Freq);
  if (!Index || *Index < 0 || *Index >= RotatorCount() || *Index == FCurrentRotator)
    return;
  FCurrentRotator = *Index;
  emit CurrentRotatorFollowed(*Index);
}

void TStation::SetLocation(const TStationSettings &Settings) {
  SaveStationSettings(FSettingsFile, Settings);
  FLocation = Settings;
  emit LocationChanged();
}

const TCountryFile *TStation::Countries(QString *Error) {
  const QString Name = FLocation.CountryFile;
  if (Name.isEmpty()) {
    FCountries.reset();
    return nullptr;
  }
  const QDateTime Time = QFileInfo(Name).lastModified();
  if (!FCountries || Name != FCountriesName || Time != FCountriesTime) {
    FCountriesName = Name;
    FCountriesTime = Time;
    FCountries = TCountryFile::Load(Name, Error);
  }
  return FCountries ? &*FCountries : nullptr;
}

std::variant<TStation::TAim, QString> TStation::Aim(const QString &Place) {
  const auto Home = Position();
  if (const QString *Error = std::get_if<QString>(&Home))
    return *Error;
  QString CountryError;
  const TCountryFile *Table = Countries(&CountryError);
  auto Resolved = ResolvePlace(Place, Table);
  if (QString *Error = std::get_if<QString>(&Resolved)) {
    // A call that could not be looked up for want of a readable file says so.
    if (!Table && !CountryError.isEmpty() && Error->contains(QStringLiteral("country file")))
      return CountryError;
    return *Error;
  }
  const TPlace &Target = std::get<TPlace>(Resolved);
  return TAim{Target, BearingBetween(std::get<TLatLon>(Home), Target.Position)};
}

std::variant<double, QString> TStation::TurnTo(int Index, const QString &Place, bool LongPath,
                                               TCommandSource Source) {
  if (const TActResult Ready = Steerable(Index); !Ready.Done())
    return Ready.Reason;
  const auto Aimed = Aim(Place);
  if (const QString *Error = std::get_if<QString>(&Aimed))
    return *Error;
  const TBearing &Bearing = std::get<TAim>(Aimed).Bearing;
  const int Azimuth = WholeDegrees(LongPath ? Bearing.LongPath : Bearing.ShortPath);
  if (const TActResult Sent = GoToAzimuth(Index, Azimuth, Source); !Sent.Done())
    return Sent.Reason;
  return double(Azimuth);
}

void TStation::Start(bool OpenEveryEnabled) {
  // Opening may show a message and so run a nested event loop: the drivers
  // as they are now, skipping any freed meanwhile. An end asked for
  // meanwhile stops the start there (the drivers refuse to open).
  // Each rotator is a step of its own: a port that fails to open is
  // reported, kept as why the rotator is not open, and the others still open.
  for (const QPointer<TGs232> &D : Snapshot()) {
    if (!D || IndexOf(D) < 0)
      continue;
    const int Index = IndexOf(D);
    if (!Record(Index).AutoActive && !(OpenEveryEnabled && RotatorEnabled(Index)))
      continue;
    QString Problem;
    try {
      OpenAutomatically(Index);
    } catch (const std::exception &E) {
      Problem = QString::fromUtf8(E.what());
      Ui().ShowException(Problem);
    } catch (...) {
      Problem = QCoreApplication::translate("TStation", "Unknown error");
      Ui().ShowException(Problem);
    }
    if (TRotatorRecord *R = RecordOf(D); R && !Problem.isEmpty())
      R->Live.OpenProblem = Problem;
  }
  if (!FClosing)
    FFreqOperation.RunDefaultCommands(true);
}

void TStation::Close(std::function<void()> Done) {
  if (Done)
    FClosingWaiters.append(std::move(Done));
  if (FClosed) {
    if (FClosingEnded)
      EndClosing();
    return;
  }
  FClosed = true;
  FClosing = true;
  // No more tries to open a lost rotator.
  FLostTimer.stop();
  // The default row's stop lists first, their waits included; then the
  // rotators one by one.
  const bool Run = Guarded([this] {
    FFreqOperation.RunDefaultCommands(false, [this, Self = QPointer<TStation>(this)] {
      if (Self)
        CloseRotators(Snapshot(), 0);
    });
  });
  if (!Run)
    CloseRotators(Snapshot(), 0);
}

void TStation::CloseRotators(const QList<QPointer<TGs232>> &Drivers, qsizetype Next) {
  // A driver removed or freed while an earlier one was handled is skipped,
  // as a removed driver is inert for good.
  for (; Next < Drivers.size(); ++Next) {
    const QPointer<TGs232> Driver = Drivers[Next];
    bool Waits = false;
    Guarded([&] {
      if (!Driver || IndexOf(Driver) < 0 || Driver->Port().isEmpty())
        return;
      if (Driver->ReturnHome()) {
        // Only this step may open it, for the home command.
        FClosingStep = Driver;
        if (!Driver->Active())
          Driver->Open();
        if (Driver && Driver->Active()) {
          // The home command goes out after its CommandB list, whose waits
          // the next rotator waits for; the port closes behind it.
          auto Ended = std::make_shared<bool>(false);
          auto Waiting = std::make_shared<bool>(false);
          Driver->GoHome([this, Self = QPointer<TStation>(this), Drivers, Next, Driver, Ended,
                          Waiting] {
            *Ended = true;
            if (!Self)
              return;
            FClosingStep = nullptr;
            if (Driver && Driver->Active())
              Guarded([&] { Driver->Close(); });
            if (*Waiting)
              CloseRotators(Drivers, Next + 1);
          });
          Waits = *Waiting = !*Ended;
          return;
        }
        FClosingStep = nullptr;
      }
      if (Driver && Driver->Active())
        Driver->Close();
    });
    if (Waits)
      return;
  }
  WaitForDrains();
}

void TStation::WaitForDrains() {
  // What the closing steps wrote (the home commands) leaves the devices
  // before the drivers are freed; a line held by its flow control is given
  // up after its write bound, and all of them after DrainWaitMs.
  auto Draining = [this] {
    return std::any_of(FRotators.begin(), FRotators.end(),
                       [](const auto &Rotator) { return Rotator->Driver->Draining(); });
  };
  if (!Draining()) {
    FinishClosing();
    return;
  }
  // The wait's timer and connections go with it.
  auto *Wait = new QObject(this);
  auto Check = [this, Wait, Draining, Ended = std::make_shared<bool>(false)](bool TimeUp) {
    if (*Ended || (!TimeUp && Draining()))
      return;
    *Ended = true;
    Wait->deleteLater();
    FinishClosing();
  };
  QTimer::singleShot(DrainWaitMs, Wait, [Check] { Check(true); });
  for (const auto &Rotator : FRotators)
    connect(Rotator->Driver.get(), &TGs232::DrainEnded, Wait, [Check] { Check(false); });
}

void TStation::FinishClosing() {
  // The document is left as it is, and so is what was typed into it while
  // the station ran; only a list whose last write failed is written once
  // more, so that a change the document could not take then is not lost. A
  // document that could not be read is left as it is.
  if (FLoaded && FRotatorsUnsaved)
    FClosingSaveFailed = !Guarded([this] { SaveRotators(); });
  FLoaded = false;
  ReleaseAll();
  FClosingEnded = true;
  emit ClosingEnded();
  EndClosing();
}

void TStation::EndClosing() {
  for (const std::function<void()> &Done : std::exchange(FClosingWaiters, {}))
    Guarded([&] { Done(); });
}

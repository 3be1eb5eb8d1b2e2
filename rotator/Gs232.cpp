#include "rotator/Gs232.h"

#include "rotator/ControllerLanguage.h"
#include "rotator/LineExchange.h"
#include "serial/SerialLine.h"
#include "base/Contained.h"
#include "base/UiServices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>

namespace Lang = ControllerLanguage;

namespace {

constexpr int PollIntervalMs = 100;
// A controller that does not answer is asked this often.
constexpr int SilentPollIntervalMs = 1000;
// Polls in a row without a reply that make a controller "not responding".
constexpr int MissedPollsLimit = 3;
// A rotator within reach of its preset that comes no closer for this long
// has stopped there: longer than the slowest rotation (1.5° a second) takes
// for one whole degree.
constexpr int PresetSettleMs = 1500;
// The longest a read of a position reply of Len characters waits when
// nothing arrives.
constexpr int PositionReadMs(int Len) { return 10 * Len + 100; }
// A rotator whose reading has not moved by 2° or more for this long stands:
// longer than the slowest axis (0.7° a second) takes for 2°.
constexpr int ReadingsSettleMs = 3000;

} // namespace

// --- Construction ----------------------------------------------------------------

TGs232::TGs232(QObject *Owner)
    : QObject(Owner), FExchange(new TLineExchange(this)), PollTimer(new QTimer(this)),
      FRelayArray(new TRelayArray(this)) {
  PollTimer->setInterval(PollIntervalMs);
  connect(PollTimer, &QTimer::timeout, this, &TGs232::PollTimerFired);
  TSerialLine &Line = FExchange->Line();
  Line.OnException = [this](QObject *, TComExceptions Kind, const QString &Message,
                            int64_t WinError, const QString &WinMessage) {
    ComPortException(Kind, Message, WinError, WinMessage);
  };
  Line.OnError = [this](QObject *, TComErrors Errors) { ComPortError(Errors); };
  Line.OnHandlerFailed = [this](QObject *, const QString &Message) {
    RaiseMessage(Message, mkError);
  };
  connect(FExchange, &TLineExchange::DrainEnded, this, &TGs232::DrainEnded);
  // A driver nobody gave settings has neither model nor speed; its serial
  // values are the port's own.
  FSettings.Model.clear();
  FSettings.RotationSpeed.clear();
}

TGs232::~TGs232() {
  PollTimer->stop();
  // The reads and polls asked for end (from the event loop) with nothing;
  // releasing the port sends nothing and reports nothing.
  delete FExchange;
  delete FRelayArray;
  delete PollTimer;
}

// --- Opening and closing -----------------------------------------------------------

void TGs232::Release() {
  PollTimer->stop();
  // Inert for good: not even the closing is reported.
  blockSignals(true);
  ++FSession;
  FActive = false;
  FResponding = true;
  FMessage = nullptr;
  FPortFailure = nullptr;
  FReachBound = nullptr;
  FReachPreset = nullptr;
  FOpenGate = nullptr;
  FChangeAzEl = nullptr;
  FRelayArray->SetChangeRelays(nullptr);
  FExchange->Line().OnException = [](QObject *, TComExceptions, const QString &, int64_t,
                                     const QString &) {};
  FExchange->Line().OnError = [](QObject *, TComErrors) {};
  FExchange->Line().OnHandlerFailed = nullptr;
  FExchange->Abandon();
}

void TGs232::Open() {
  if (FActive || (FOpenGate && !FOpenGate()))
    return;
  // A failure of the port is reported through a message, whose handler may
  // free the driver.
  QPointer<TGs232> Self(this);
  if (!FExchange->Open() || !Self)
    return;
  const bool FirstOpening = std::exchange(bInitialization, false);
  for (const QString &Command : Lang::OpenCommands(FirstOpening))
    if (!SendRaw(Lang::Line(Command)))
      return;
  iAzBefore = 9999;
  iElBefore = 9999;
  // Nothing turns for this opening until it is sent, or its reading moves.
  FTurnAz = false;
  FTurnEl = false;
  FRestReading.reset();
  FReadingMoved.invalidate();
  FMoveProblem.clear();
  FBoundStop.reset();
  // Where the rotator heads is known only once its reading has changed
  // after this opening.
  FTravelBefore.reset();
  FHeading = bpNone;
  ++FSession;
  FMissedPolls = 0;
  PollTimer->start(PollIntervalMs);
  FActive = true;
  const uint64_t Session = FSession;
  SendCenterPosition();
  // The controller takes the rotator's range and speed, whatever mode it
  // was left in: a 450° rotator's targets beyond 360° are refused otherwise.
  if (Self && FActive && FSession == Session)
    SendRangeAndSpeed();
  // Reported once the start-up commands are out: a receiver that closes the
  // port again must not cut them short.
  if (Self && FActive && FSession == Session)
    emit ActiveChanged(true);
}

void TGs232::SendCenterPosition() {
  if (!FActive)
    return;
  const Lang::TModel Model = Lang::ModelNamed(FSettings.Model);
  const std::optional<QString> Command = Lang::CenterCommand(Model, FSettings.CenterPosition);
  if (!Command || !SendRaw(Lang::Line(*Command)) || !Lang::CenterCommandAnswers(Model))
    return;
  // The notice follows the listing, unless the port was closed meanwhile;
  // the poll timer runs behind the owner's modal box.
  const uint64_t Session = FSession;
  BeginRecv(Lang::ListingReplyLen,
            [this, Self = QPointer<TGs232>(this), Session, Model](const QString &) {
              if (Self && FActive && FSession == Session && Model == Lang::TModel::Gs232B)
                RaiseMessage(QCoreApplication::translate("TGs232", "GS-232B operation not verified"), mkInformation);
            });
}

void TGs232::SendRangeAndSpeed() {
  if (!SendRaw(Lang::Line(Lang::RangeCommand(FSettings.AzimuthAngle))))
    return;
  // An empty speed has no character to send.
  if (const std::optional<QString> Command = Lang::SpeedCommand(FSettings.RotationSpeed))
    SendRaw(Lang::Line(*Command));
}

void TGs232::Close() {
  PollTimer->stop();
  ++FSession;
  // Commands queued behind an exchange were sent before the close: they
  // still go out, ahead of the closing CR.
  QPointer<TGs232> Self(this);
  FExchange->Close(Lang::Line(Lang::CloseCommand()));
  if (!Self)
    return;
  // Closed first, then reported: a receiver finds the driver closed.
  const bool WasActive = FActive;
  FActive = false;
  ReportClosed(WasActive);
}

bool TGs232::Draining() const { return FExchange->Line().Draining(); }

bool TGs232::SendRaw(const QString &Text) { return FExchange->Write(Text); }

bool TGs232::SendStop(const QString &Text) {
  if (!FExchange->Connected())
    return false;
  ++FStops;
  return FExchange->WriteAtOnce(Text);
}

void TGs232::EndSession() {
  ++FSession;
  FExchange->Abandon();
}

void TGs232::BeginRecv(int Len, TReplyDone Done) {
  if (!FActive) {
    if (Done)
      Done(QString());
    return;
  }
  // Queued behind the steps before it: no reply can slip by between a
  // command and its read.
  FExchange->Read(Len, std::move(Done));
}

void TGs232::PollNow(TDone Done) {
  if (!FActive) {
    if (Done)
      Done();
    return;
  }
  StartPoll(false, std::move(Done));
}

// --- Failures ---------------------------------------------------------------------

void TGs232::ReportClosed(bool WasActive) {
  QPointer<TGs232> Self(this);
  SetResponding(true);
  if (Self)
    SetMoveTargets(std::nullopt, std::nullopt, QString());
  FTurnAz = false;
  FTurnEl = false;
  if (Self)
    UpdateTurning();
  if (Self && WasActive)
    emit ActiveChanged(false);
}

void TGs232::CloseAfterFailure() {
  // Nothing is sent to a port that failed.
  PollTimer->stop();
  const bool WasActive = FActive;
  FActive = false;
  QPointer<TGs232> Self(this);
  EndSession();
  if (!Self)
    return;
  ReportClosed(WasActive);
}

std::function<void(const QString &)> TGs232::FailureReport() {
  return [Self = QPointer<TGs232>(this)](const QString &Message) {
    if (Self)
      Self->RaiseMessage(Message, mkError);
    else
      qWarning("%s", qPrintable(Message));
  };
}

void TGs232::RaiseMessage(const QString &Text, TMessageKind Kind) {
  if (FMessage)
    FMessage(this, Text, Kind);
}

QString TGs232::ComExceptionText(const QString &ComportMessage, const QString &Port,
                                 int64_t WinError, const QString &WinMessage) {
  QString Text = QStringLiteral("ComException ") + ComportMessage;
  if (WinError <= 0 || WinMessage.isEmpty())
    return Text;
  Text += u'\n' + TComPortBase::DevicePath(Port) + QStringLiteral(": ") + WinMessage;
  if (WinError == EACCES || WinError == EPERM)
    Text += QCoreApplication::translate("TGs232", "\nAdd your user to the dialout group and log in again.");
  return Text;
}

void TGs232::ComPortException(TComExceptions Kind, const QString &ComportMessage,
                              int64_t WinError, const QString &WinMessage) {
  if (FReporting)
    return;
  FReporting = true;
  QPointer<TGs232> Self(this);
  CloseAfterFailure();
  if (!Self)
    return;
  FReporting = false;
  const QString Text = ComExceptionText(ComportMessage, Port(), WinError, WinMessage);
  if (FPortFailure)
    FPortFailure(this, TPortFailure{Kind, WinError, WinMessage, Text});
  else
    RaiseMessage(Text, mkInformation);
}

void TGs232::ComPortError(unsigned Errors) {
  if (FReporting)
    return;
  FReporting = true;
  QPointer<TGs232> Self(this);
  CloseAfterFailure();
  if (!Self)
    return;
  FReporting = false;
  RaiseMessage(QStringLiteral("ComError ") + ComErrorsToStr(Errors), mkInformation);
}

// --- Poll ---------------------------------------------------------------------------

void TGs232::PollTimerFired() {
  // The tick runs as a queued call rather than inside the timer's own
  // delivery, so that the timer keeps ticking while a handler of a tick
  // shows a modal box: those ticks then run nested inside the first one.
  if (FTickQueued)
    return;
  FTickQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FTickQueued = false;
        // A tick that finds the line taken is skipped: the next one comes
        // soon.
        if (FActive && FExchange->Idle())
          Contained([this] { StartPoll(true); }, FailureReport());
      },
      Qt::QueuedConnection);
}

void TGs232::StartPoll(bool FromTick, TDone Done) {
  const uint64_t Session = FSession;
  const bool AzEl = FSettings.Elevation;
  const int Len = AzEl ? Lang::AzElReplyLen : Lang::PositionReplyLen;
  FExchange->Poll(Lang::Line(Lang::PollCommand(AzEl)), Len, PositionReadMs(Len),
                  [this, Self = QPointer<TGs232>(this), Session, FromTick, AzEl,
                   Done = std::move(Done), Report = FailureReport()](const QString &Reply) {
                    // A poll of an earlier period only tells its caller.
                    if (Self && FActive && FSession == Session)
                      FinishPoll(Reply, FromTick, AzEl);
                    // Whoever asked for this poll learns of its end once its
                    // checks and reports have run.
                    if (Done)
                      Contained(Done, Report);
                  });
}

void TGs232::FinishPoll(const QString &Reply, bool FromTick, bool AzEl) {
  QPointer<TGs232> Self(this);
  const uint64_t Session = FSession;
  // The handlers below may close the driver, or free it behind a modal box.
  auto Live = [&] { return Self && FActive && FSession == Session; };
  // A poll without a reply, or with one that is no reading (garbled, cut
  // short), changes no reading and counts as missed: the last known position
  // stands, rather than a made-up 0.
  const std::optional<Lang::TPosition> Reading =
      AzEl ? Lang::ParseAzElPosition(Reply) : Lang::ParsePosition(Reply);
  if (Reading) {
    FState.TakeReading(Reading->Azimuth, Reading->Elevation, AzEl);
    NoteReading();
  }
  NoteAnswer(Reading.has_value());
  if (Live())
    UpdateTurning();
  if (!Live() || !FromTick || !Reading)
    return;
  FState.Overlap = FState.RawAzimuth > 360;
  PresetCheck();
  if (!Live())
    return;
  MoveTargetCheck();
  if (!Live())
    return;
  // The bound's stop stands for this tick: the change it may also bring
  // does not mark the rotator moving again, which would stop it, and run
  // the after-movement list, a second time at the next tick.
  const bool BoundStop = FState.Moving && BoundCheck();
  if (!Live())
    return;
  ChangeReport(!BoundStop);
}

void TGs232::NoteReading() {
  const std::pair<int, int> Now{FState.RawAzimuth, FState.RawElevation};
  if (!FRestReading) {
    FRestReading = Now;
    return;
  }
  // A degree of jitter is no movement.
  if (std::abs(Now.first - FRestReading->first) < 2 &&
      std::abs(Now.second - FRestReading->second) < 2)
    return;
  FRestReading = Now;
  FReadingMoved.start();
}

void TGs232::UpdateTurning() {
  const bool Value =
      FActive && (FTurnAz || FTurnEl || FState.MoveTarget || FState.ElMoveTarget ||
                  (FReadingMoved.isValid() && !FReadingMoved.hasExpired(ReadingsSettleMs)));
  if (FTurning == Value)
    return;
  FTurning = Value;
  emit TurningChanged(Value);
}

void TGs232::NoteSent(const Lang::TListItem &Item) {
  const QChar First = Item.Text.isEmpty() ? QChar() : Item.Text[0];
  // A movement sent may take the rotator to a bound again.
  if (Item.Kind == Lang::TItemKind::Movement)
    FBoundStop.reset();
  // A turn by hand is in force until a stop of its axis, or a go-to that
  // sends that axis elsewhere.
  if (Item.EndsAzimuthTarget)
    FTurnAz = First == u'R' || First == u'L';
  if (Item.EndsElevationTarget)
    FTurnEl = First == u'U' || First == u'D';
  if (First == u'M' || First == u'W')
    FTurnAz = false;
  if (First == u'W')
    FTurnEl = false;
  UpdateTurning();
}

void TGs232::NoteAnswer(bool Answered) {
  if (Answered) {
    FMissedPolls = 0;
    SetResponding(true);
  } else if (++FMissedPolls >= MissedPollsLimit) {
    SetResponding(false);
  }
}

void TGs232::SetResponding(bool Value) {
  if (FResponding == Value)
    return;
  FResponding = Value;
  if (Value)
    FMissedPolls = 0;
  // A controller that does not answer is asked once a second, so that its
  // line is not kept busy with queries nobody answers.
  PollTimer->setInterval(Value ? PollIntervalMs : SilentPollIntervalMs);
  emit RespondingChanged(Value);
}

void TGs232::PresetCheck() {
  if (!FState.Presetting || !FReachPreset) {
    ForgetApproach();
    return;
  }
  // On the circle in the 360° range: a reading of 0 meets a preset of 360.
  // A preset sent with its elevation is reached by both axes: the stop that
  // answers the arrival would cut the other one short.
  const int64_t Off = FState.PresetOff();
  if (Off > 2) {
    ForgetApproach();
    return;
  }
  // Within reach the rotator is let go on while it still comes closer: a
  // controller sent to the target stops there by itself, and the stop that
  // answers the arrival must not cut it short. It has arrived once it reads
  // the preset, or comes no closer for a while.
  if (!FClosest || Off < *FClosest) {
    FClosest = Off;
    FClosestSince.start();
  }
  if (Off != 0 && !FClosestSince.hasExpired(PresetSettleMs))
    return;
  // Cleared before the handler runs: a preset the handler sets stays
  // pending.
  FState.Presetting = false;
  ForgetApproach();
  TReachPresetEvent Handler = FReachPreset;
  Handler(this);
}

void TGs232::ForgetApproach() { FClosest.reset(); }

void TGs232::MoveTargetCheck() {
  SetMoveTargets(FState.MoveTargetReached() ? std::nullopt : FState.MoveTarget,
                 FState.ElMoveTargetReached() ? std::nullopt : FState.ElMoveTarget);
}

void TGs232::SetMoveTargets(std::optional<int> Az, std::optional<int> El,
                            std::optional<QString> Problem) {
  const QString NewProblem = Problem.value_or(FMoveProblem);
  if (FState.MoveTarget == Az && FState.ElMoveTarget == El && FMoveProblem == NewProblem)
    return;
  FState.MoveTarget = Az;
  FState.ElMoveTarget = El;
  FMoveProblem = NewProblem;
  QPointer<TGs232> Self(this);
  emit MoveTargetChanged();
  if (Self)
    UpdateTurning();
}

bool TGs232::BoundCheck() {
  const TBoundPosition Bound = FState.BoundReached();
  if (Bound == bpNone)
    return false;
  // Only a rotator heading for that end is stopped there: one that rests at
  // an end since the opening, or is turned away from it, goes on.
  const int A = FState.TravelPosition();
  TBoundPosition Heading = FHeading;
  if (FTravelBefore && A != *FTravelBefore)
    Heading = A > *FTravelBefore ? bpCWBound : bpCCWBound;
  if (Heading != Bound)
    return false;
  // Stopped there already, and no movement sent since: a rotator that
  // coasts a degree on (or whose reading wraps from 359 to 360) is not
  // stopped, nor its after-movement list run, again. One that goes on
  // further is.
  if (FBoundStop && FBoundStop->first == Bound && std::abs(A - FBoundStop->second) < 2)
    return false;
  FBoundStop = std::pair(Bound, A);
  QPointer<TGs232> Self(this);
  Stop();
  if (!Self || !FActive)
    return true;
  if (TReachBoundEvent Handler = FReachBound)
    Handler(this, Bound);
  return true;
}

void TGs232::ChangeReport(bool MayMarkMoving) {
  if (std::abs(iAzBefore - FState.Azimuth) < 2 && std::abs(iElBefore - FState.Elevation) < 2)
    return;
  if (MayMarkMoving)
    FState.Moving = true;
  // The last reading is taken as reported also when nobody listens: else a
  // driver without a handler would count as moving on every tick, and one
  // standing at a bound would be stopped again every 100 ms.
  iAzBefore = FState.Azimuth;
  iElBefore = FState.Elevation;
  const int Travel = FState.TravelPosition();
  if (FTravelBefore && Travel != *FTravelBefore)
    FHeading = Travel > *FTravelBefore ? bpCWBound : bpCCWBound;
  else
    FHeading = bpNone;
  FTravelBefore = Travel;
  if (TChangeAzElEvent Handler = FChangeAzEl)
    Handler(this);
}

// --- Commands -----------------------------------------------------------------------

// The items of a command list still to run. Its caller learns of its end
// once: at the end, when the list is dropped, or, for a list whose driver is
// freed while it waits, from the event loop.
struct TGs232::TListRun {
  struct TItem {
    Lang::TListItem Item;
    // A movement runs CommandB before it, a stop CommandA after it.
    bool WithLists = true;
  };
  std::deque<TItem> Items;
  uint64_t Session = 0;
  // The stops sent before the list began: a stop sent while it waits drops
  // the movements still to come.
  uint64_t Stops = 0;
  TDone Done;

  ~TListRun() {
    if (Done && QCoreApplication::instance())
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(Done),
                                Qt::QueuedConnection);
  }
  // Report tells what the caller's handler threw.
  void Finish(const std::function<void(const QString &)> &Report) {
    if (TDone Caller = std::exchange(Done, nullptr))
      Contained(Caller, Report);
  }
};

void TGs232::DoCmd(const QString &Cmd, TDone Done) {
  auto Run = std::make_shared<TListRun>();
  Run->Session = FSession;
  Run->Stops = FStops;
  Run->Done = std::move(Done);
  if (FActive)
    for (const QString &Item : Lang::CommandListItems(Cmd))
      Run->Items.push_back({Lang::ReadListItem(Item), true});
  RunList(Run);
}

void TGs232::RunList(const std::shared_ptr<TListRun> &Run) {
  // The relay array's handlers and the failure reports of a write may close
  // the driver, or free it behind a modal box; during a wait it may be
  // closed, reopened or freed. The rest of the list is dropped then.
  QPointer<TGs232> Self(this);
  auto Live = [&] { return Self && FActive && FSession == Run->Session; };
  auto Insert = [&Run](const QString &List) {
    const QStringList Items = Lang::CommandListItems(List);
    for (qsizetype I = Items.size() - 1; I >= 0; --I)
      Run->Items.push_front({Lang::ReadListItem(Items[I]), false});
  };
  while (!Run->Items.empty() && Live()) {
    const TListRun::TItem Next = Run->Items.front();
    Run->Items.pop_front();
    const Lang::TListItem &Item = Next.Item;
    if (Item.Kind == Lang::TItemKind::Wait) {
      if (Item.WaitMs > 0) {
        // Only the rest of this list waits.
        QTimer::singleShot(Item.WaitMs, Qt::PreciseTimer, this, [this, Run] { RunList(Run); });
        return;
      }
      continue;
    }
    const QString Line = Lang::Line(Item.Text);
    // A stop or a turn by hand ends a movement to a target ("S" of both
    // axes, "A", "L" and "R" of the azimuth, "E", "U" and "D" of the
    // elevation) and leaves a refused go-to behind. The owner hears of it
    // through handlers that may fail or close the driver: a stop goes out
    // before them, anything else after them. False when the driver is gone.
    const auto EndTargets = [&] {
      if ((Item.EndsAzimuthTarget && FState.MoveTarget) ||
          (Item.EndsElevationTarget && FState.ElMoveTarget)) {
        SetMoveTargets(Item.EndsAzimuthTarget ? std::nullopt : FState.MoveTarget,
                       Item.EndsElevationTarget ? std::nullopt : FState.ElMoveTarget);
        if (!Live())
          return false;
      }
      if ((Item.EndsAzimuthTarget || Item.EndsElevationTarget) && !FMoveProblem.isEmpty())
        SetMoveTargets(FState.MoveTarget, FState.ElMoveTarget, QString());
      return Live();
    };
    if (Item.Kind != Lang::TItemKind::Stop && !EndTargets())
      break;
    switch (Item.Kind) {
    case Lang::TItemKind::Movement:
      // A stop sent since the list began supersedes its movements.
      if (Run->Stops != FStops)
        break;
      if (Next.WithLists) {
        // CommandB first, then this movement, before the rest of the list.
        Run->Items.push_front({Item, false});
        Insert(FSettings.CommandB);
        continue;
      }
      if (SendRaw(Line) && Live())
        NoteSent(Item);
      break;
    case Lang::TItemKind::Stop:
      if (!SendStop(Line))
        break;
      NoteSent(Item);
      if (!EndTargets())
        break;
      // The list's own stop does not drop the movements that follow it.
      Run->Stops = FStops;
      if (Next.WithLists)
        Insert(FSettings.CommandA);
      break;
    case Lang::TItemKind::Relay:
      FRelayArray->SetRelay(Item.Relay, Item.RelayOn);
      if (!Live())
        break;
      SendRaw(Line);
      break;
    case Lang::TItemKind::Wait:
    case Lang::TItemKind::Other:
      // "A" and "E" stop an axis.
      if (SendRaw(Line) && Live())
        NoteSent(Item);
      break;
    }
  }
  Run->Items.clear();
  Run->Finish(FailureReport());
}

void TGs232::GoCW() {
  if (FActive)
    DoCmd(Lang::TurnCommand(Lang::TTurn::Cw));
}

void TGs232::GoCCW() {
  if (FActive)
    DoCmd(Lang::TurnCommand(Lang::TTurn::Ccw));
}

void TGs232::GoUp() {
  if (FActive)
    DoCmd(Lang::TurnCommand(Lang::TTurn::Up));
}

void TGs232::GoDown() {
  if (FActive)
    DoCmd(Lang::TurnCommand(Lang::TTurn::Down));
}

void TGs232::Stop() {
  if (!FActive)
    return;
  FState.Moving = false;
  DoCmd(Lang::StopCommand());
}

// --- Positioning --------------------------------------------------------------------

namespace {

// A go-to-azimuth-and-elevation command as one item of a command list:
// quoted, so that the blank stays inside the one command line.
QString AsListItem(const QString &Command) { return u'"' + Command + u'"'; }

} // namespace

void TGs232::SetPreset(int Az) {
  ForgetApproach();
  FState.AzPreset = Az;
  FState.Presetting = true;
}

void TGs232::SetPreset(int Az, int El) {
  ForgetApproach();
  FState.AzPreset = Az;
  FState.ElPreset = El;
  FState.Presetting = true;
}

void TGs232::ResetPreset() {
  SetPreset(0, 0);
  FState.Presetting = false;
}

void TGs232::GoPreset() {
  if (!FActive || !FState.Presetting)
    return;
  ForgetApproach();
  if (FSettings.Elevation) {
    const std::optional<int> El = ControllerElevation(FState.ElPreset);
    if (!El)
      return;
    // The preset check watches the elevation of a preset sent with one.
    FState.PresetElevation = true;
    GoTo(AsListItem(Lang::GoToAzimuthElevation(FState.PresetAzTarget(), *El)), FState.AzPreset,
         FState.ElPreset);
  } else {
    FState.PresetElevation = false;
    GoTo(Lang::GoToAzimuth(FState.PresetAzTarget()), FState.AzPreset);
  }
}

void TGs232::GoPreset(int Az) {
  if (!FActive)
    return;
  FState.Presetting = true;
  FState.PresetElevation = false;
  TRotatorState Sent = FState;
  Sent.AzPreset = FState.Normalise(Az);
  if (!GoTo(Lang::GoToAzimuth(Sent.PresetAzTarget()), Sent.AzPreset))
    return;
  ForgetApproach();
  FState.AzPreset = Sent.AzPreset;
}

void TGs232::GoPreset(int Az, int El) {
  if (!FActive || !FState.Presetting)
    return;
  TRotatorState Sent = FState;
  Sent.AzPreset = FState.Normalise(Az);
  const std::optional<int> E = ControllerElevation(El);
  if (!E)
    return;
  FState.PresetElevation = true;
  if (!GoTo(AsListItem(Lang::GoToAzimuthElevation(Sent.PresetAzTarget(), *E)), Sent.AzPreset, El))
    return;
  ForgetApproach();
  FState.AzPreset = Sent.AzPreset;
  FState.ElPreset = El;
}

bool TGs232::GoTo(const QString &Cmd, int Az, std::optional<int> El, TDone Done) {
  QPointer<TGs232> Self(this);
  const uint64_t Session = FSession;
  // The target is set once the command is out, after the CommandB list. A
  // list that waited may have seen the port closed (and opened again), or a
  // stop: the command did not go out then, and there is no target. A
  // command without an elevation leaves the elevation's target as it is.
  DoCmd(Cmd, [this, Self, Session, Stops = FStops, Cmd, Az, El, Done = std::move(Done)] {
    if (Self && FActive && FSession == Session && FStops == Stops) {
      SetMoveTargets(Az, El ? El : FState.ElMoveTarget, QString());
      if (Self && FActive && FSession == Session)
        ReadGoToAnswer(Cmd, El.has_value());
    }
    if (Done)
      Done();
  });
  return Self;
}

void TGs232::ReadGoToAnswer(QString Cmd, bool WithElevation) {
  // The controller answers the go-to, behind the answers of the commands
  // written before it; a refused one never starts, and its target ends. The
  // read holds the line only briefly and waits for nothing.
  Cmd.remove(u'"');
  const uint64_t Sent = ++FGoTos;
  // A later go-to, a stop, or a close has its own say: the read is not made
  // then, so that a burst of go-tos is not held up by their answers (the
  // last one's read takes them all, its own last).
  auto Current = [this, Self = QPointer<TGs232>(this), Session = FSession, Stops = FStops, Sent] {
    return Self && FActive && FSession == Session && FStops == Stops && FGoTos == Sent;
  };
  FExchange->Read(
      Lang::AnswerReplyLen,
      [this, Self = QPointer<TGs232>(this), Session = FSession, Current, Cmd,
       WithElevation](const QString &Answers) {
        if (!Current() || !Lang::AnswerRefused(Answers))
          return;
        Contained([&] {
          const QString Text =
              QCoreApplication::translate("TGs232", "The controller refused %1").arg(Cmd);
          FState.Presetting = false;
          ForgetApproach();
          SetMoveTargets(std::nullopt, WithElevation ? std::nullopt : FState.ElMoveTarget, Text);
          if (Self && FActive && FSession == Session)
            emit MoveRefused(Text);
        }, FailureReport());
      },
      Current);
}

void TGs232::ApplySettings(const TRotatorSettings &Settings) {
  // Kept whole: the owner's values (title, map, enable, auto-open) are
  // carried and given back, never read here.
  FSettings = Settings;
  // In the order of the document's keys: the controller settings send their
  // commands when Active.
  SetCenterPosition(Settings.CenterPosition);
  SetAzimuthAngle(Settings.AzimuthAngle);
  SetRotationSpeed(Settings.RotationSpeed);
  SetHome(Settings.Home, Settings.ElHome);
  SetOffset(Settings.Offset, Settings.ElOffset);
  FRelayArray->SetCount(Settings.RelaysCount);
  SetPort(Settings.Port);
  SetBaudRate(Settings.BaudRate);
  SetDataBits(Settings.DataBits);
  SetParity(Settings.Parity);
  SetStopBits(Settings.StopBits);
  SetFlowControl(Settings.FlowControl);
}

TRotatorSettings TGs232::Settings() const {
  TRotatorSettings Settings = FSettings;
  Settings.RelaysCount = FRelayArray->Count();
  Settings.Port = Port();
  Settings.BaudRate = BaudRate();
  Settings.DataBits = DataBits();
  Settings.Parity = Parity();
  Settings.StopBits = StopBits();
  Settings.FlowControl = FlowControl();
  return Settings;
}

void TGs232::SetHome(int Az) {
  FState.AzHome = FState.Normalise(Az);
  FSettings.Home = FState.AzHome;
}

void TGs232::SetHome(int Az, int El) {
  SetHome(Az);
  FState.ElHome = El;
  FSettings.ElHome = El;
}

void TGs232::GoHome(TDone Done) {
  if (!FActive) {
    if (Done)
      Done();
    return;
  }
  // Home takes no temporary offset: in the degrees of a preset it lies that
  // offset further on.
  GoTo(Lang::GoToAzimuth(FState.HomeTarget()), FState.HomeInPresetDegrees(), std::nullopt,
       std::move(Done));
}

void TGs232::SetOffset(int Az) {
  FState.AzOffset = Az;
  FSettings.Offset = Az;
}

void TGs232::SetOffset(int Az, int El) {
  SetOffset(Az);
  FState.ElOffset = El;
  FSettings.ElOffset = El;
}

// --- Settings -----------------------------------------------------------------------

void TGs232::SetCenterPosition(TCenterPosition Value) {
  FSettings.CenterPosition = Value;
  FState.Centre = Value;
  if (FActive)
    SendCenterPosition();
}

void TGs232::SetAzimuthAngle(TAzimuthAngle Value) {
  FSettings.AzimuthAngle = Value;
  FState.SetRange(Value);
  if (FActive)
    SendRaw(Lang::Line(Lang::RangeCommand(Value)));
}

void TGs232::SetRotationSpeed(const QString &Value) {
  FSettings.RotationSpeed = Value;
  // An empty speed has no character to send.
  if (const std::optional<QString> Command = Lang::SpeedCommand(Value); FActive && Command)
    SendRaw(Lang::Line(*Command));
}

QString TGs232::Port() const { return FExchange->Line().Port(); }
void TGs232::SetPort(const QString &Value) { FExchange->Line().SetPort(Value); }
QString TGs232::BaudRate() const { return FExchange->Line().BaudRate(); }
void TGs232::SetBaudRate(const QString &Value) { FExchange->Line().SetBaudRate(Value); }
QString TGs232::DataBits() const { return FExchange->Line().DataBits(); }
void TGs232::SetDataBits(const QString &Value) { FExchange->Line().SetDataBits(Value); }
QString TGs232::Parity() const { return FExchange->Line().Parity(); }
void TGs232::SetParity(const QString &Value) { FExchange->Line().SetParity(Value); }
QString TGs232::StopBits() const { return FExchange->Line().StopBits(); }
void TGs232::SetStopBits(const QString &Value) { FExchange->Line().SetStopBits(Value); }
QString TGs232::FlowControl() const { return FExchange->Line().FlowControl(); }
void TGs232::SetFlowControl(const QString &Value) { FExchange->Line().SetFlowControl(Value); }

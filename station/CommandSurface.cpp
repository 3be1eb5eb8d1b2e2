#include "station/CommandSurface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The object name of a driver's tracking gate.
constexpr char TrackingGateName[] = "orbaltTrackingGate";

} // namespace

// A rotator's go-to commands on their way through the tracking limits: when
// the last one went out, and the latest one held back until the shortest
// interval has passed since. Kept on the driver as its child, so that it goes
// with the driver; a close drops what it holds.
class TCommandSurface::TTrackingGate : public QObject {
public:
  explicit TTrackingGate(TGs232 &Driver) : QObject(&Driver) {
    setObjectName(QLatin1String(TrackingGateName));
    FTimer.setSingleShot(true);
    connect(&Driver, &TGs232::ActiveChanged, this, [this](bool Active) {
      if (!Active)
        Drop();
    });
  }
  // Forgets the target held back and the last one sent: the rotator was
  // stopped, turned by hand or closed.
  void Drop() {
    Pending.reset();
    Sent.reset();
    FTimer.stop();
  }

  std::optional<TGoTo> Pending;
  // The last target sent: where a rotator whose movement has ended was sent,
  // as the controller stops on it, not at the 2° where the movement counts
  // as arrived.
  std::optional<TGoTo> Sent;
  QElapsedTimer LastSent;
  QTimer FTimer;
};

QString CommandSourceName(TCommandSource Source) {
  switch (Source) {
  case TCommandSource::Window:
    return {};
  case TCommandSource::PstRotator:
    return QStringLiteral("PstRotator");
  case TCommandSource::N1MM:
    return QStringLiteral("N1MM");
  case TCommandSource::Rotctld:
    return QStringLiteral("rotctld");
  case TCommandSource::DBus:
    return QStringLiteral("D-Bus");
  case TCommandSource::CtrlTable:
    return QCoreApplication::translate("TCommandSurface", "Control table");
  case TCommandSource::Web:
    return QCoreApplication::translate("TCommandSurface", "web page");
  }
  return {};
}

QString CommandSourceKey(TCommandSource Source) {
  switch (Source) {
  case TCommandSource::Window:
    return QStringLiteral("window");
  case TCommandSource::PstRotator:
    return QStringLiteral("pstrotator");
  case TCommandSource::N1MM:
    return QStringLiteral("n1mm");
  case TCommandSource::Rotctld:
    return QStringLiteral("rotctld");
  case TCommandSource::DBus:
    return QStringLiteral("dbus");
  case TCommandSource::CtrlTable:
    return QStringLiteral("ctrltable");
  case TCommandSource::Web:
    return QStringLiteral("web");
  }
  return {};
}

QString OutOfRangeText(int MaxAzimuth) {
  return QCoreApplication::translate("TCommandSurface", "Value exceeds the range (0 to %1)")
      .arg(MaxAzimuth);
}

QString TRotatorStatus::TargetSourceNote() const {
  const QString Name = Target ? CommandSourceName(TargetSource) : QString();
  return Name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Name);
}

QString TRotatorStatus::StateKey() const {
  if (Open)
    return QStringLiteral("open");
  if (!Enabled)
    return QStringLiteral("disabled");
  if (Lost)
    return QStringLiteral("lost");
  return QStringLiteral("closed");
}

QString TCommandSurface::OpenProblem(int Index) const {
  return Index >= 0 && Index < RotatorCount() ? Live(Index).OpenProblem : QString();
}

bool TCommandSurface::RotatorLost(int Index) const {
  return Index >= 0 && Index < RotatorCount() && Live(Index).Lost;
}

bool TCommandSurface::ReadingStale(int Index) const {
  return Index >= 0 && Index < RotatorCount() && Live(Index).Stale;
}

TActResult TCommandSurface::Refused(TRefusal Why, const QString &Reason, int Holder) {
  return {Why, Holder, Reason};
}

TActResult TCommandSurface::Usable(int Index) const {
  if (Closing())
    return Refused(TRefusal::StationClosing, QCoreApplication::translate("TCommandSurface", "The station is closing"));
  if (Index < 0 || Index >= RotatorCount())
    return Refused(TRefusal::NoRotator, QCoreApplication::translate("TCommandSurface", "There is no rotator %1").arg(Index));
  if (!RotatorEnabled(Index))
    return Refused(TRefusal::NotEnabled,
                   QCoreApplication::translate("TCommandSurface", "%1 is not enabled").arg(RotatorTitle(Index)));
  return {};
}

TActResult TCommandSurface::Steerable(int Index) const {
  if (TActResult Result = Usable(Index); !Result.Done())
    return Result;
  if (!Driver(Index).Active()) {
    // The client learns why, not only that: the failure of the last opening.
    QString Reason = QCoreApplication::translate("TCommandSurface", "%1 is not open").arg(RotatorTitle(Index));
    if (const QString Problem = OpenProblem(Index); !Problem.isEmpty())
      Reason += QStringLiteral(": ") + Problem;
    return Refused(TRefusal::NotOpen, Reason);
  }
  return {};
}

TActResult TCommandSurface::OpenRotator(int Index) {
  TActResult Result = TryOpenRotator(Index);
  if (!Result.Done())
    OpenRotatorRefused(Index, Result);
  return Result;
}

TActResult TCommandSurface::TryOpenRotator(int Index) {
  if (TActResult Result = Usable(Index); !Result.Done())
    return Result;
  TGs232 &D = Driver(Index);
  if (D.Active())
    return Refused(TRefusal::AlreadyOpen, QCoreApplication::translate("TCommandSurface", "%1 is already open").arg(RotatorTitle(Index)));
  // One device, one rotator: a second open of the same line would mix two
  // rotators' exchanges.
  for (int I = 0; I < RotatorCount(); ++I)
    if (I != Index && Driver(I).Active() && Driver(I).Port() == D.Port())
      return Refused(
          TRefusal::PortHeld,
          QCoreApplication::translate("TCommandSurface", "The port %1 is already open for %2").arg(D.Port(), RotatorTitle(I)), I);
  // A port that fails to open is the driver's to report; the open was made.
  D.Open();
  return {};
}

TActResult TCommandSurface::Act(int Index, const std::function<void(TGs232 &)> &Action) {
  if (TActResult Result = Steerable(Index); !Result.Done())
    return Result;
  Action(Driver(Index));
  return {};
}

TActResult TCommandSurface::Send(int Index, TCommandSource Source,
                                  const std::function<void(TGs232 &)> &Action) {
  const quint64 Id = RotatorId(Index);
  return Act(Index, [this, Id, Index, Source, &Action](TGs232 &D) {
    const QPointer<TGs232> Self = &D;
    Live(Index).TargetSource = Source;
    Action(D);
    // A command list may have waited, and the rotator moved or gone
    // meanwhile; a movement that ended meanwhile has forgotten its source.
    if (const int Now = IndexOfId(Id); Self && Now >= 0 && (D.MoveTarget() || D.ElevationTarget()))
      Live(Now).TargetSource = Source;
  });
}

TActResult TCommandSurface::CloseRotator(int Index) {
  // A rotator switched off while open may still be closed.
  if (TActResult Result = Usable(Index);
      !Result.Done() && Result.Refusal != TRefusal::NotEnabled)
    return Result;
  TGs232 &D = Driver(Index);
  if (!D.Active()) {
    // A lost rotator is closed already; the operator's close ends the tries
    // to open it again.
    if (RotatorLost(Index)) {
      EndLost(Index);
      return {};
    }
    return Refused(TRefusal::NotOpen, QCoreApplication::translate("TCommandSurface", "%1 is not open").arg(RotatorTitle(Index)));
  }
  D.Close();
  return {};
}

TActResult TCommandSurface::StopRotator(int Index) {
  // A stop is never held back, and a go-to held back is dropped by it.
  return Act(Index, [](TGs232 &D) {
    DropHeldGoTo(D);
    D.Stop();
  });
}

TActResult TCommandSurface::TurnRotator(int Index, TTurn Direction) {
  if (Direction == TTurn::Up || Direction == TTurn::Down)
    if (TActResult Result = ElevationAxis(Index); !Result.Done())
      return Result;
  return Act(Index, [Direction](TGs232 &D) {
    // A turn by hand supersedes a go-to held back.
    DropHeldGoTo(D);
    switch (Direction) {
    case TTurn::Clockwise: D.GoCW(); break;
    case TTurn::CounterClockwise: D.GoCCW(); break;
    case TTurn::Up: D.GoUp(); break;
    case TTurn::Down: D.GoDown(); break;
    }
  });
}

TActResult TCommandSurface::InTravel(int Index, double Azimuth) const {
  const TGs232 &D = Driver(Index);
  const double Max = D.AzimuthAngle() == az450 ? 450.0 : 360.0;
  if (!std::isfinite(Azimuth) || Azimuth < 0 || Azimuth > Max)
    return Refused(TRefusal::OutOfRange, OutOfRangeText(int(Max)));
  return {};
}

TActResult TCommandSurface::GoToAzimuth(int Index, double Azimuth, TCommandSource Source) {
  if (TActResult Result = Steerable(Index); !Result.Done())
    return Result;
  if (TActResult Result = InTravel(Index, Azimuth); !Result.Done())
    return Result;
  const int Whole = PresetAzimuth(Driver(Index), Azimuth);
  return Track(Index, {double(Whole), std::nullopt, Source, [Whole](TGs232 &D) {
                         // The rotator's temporary offset stays as it is and
                         // applies to the move.
                         if (!D.ElEnable()) {
                           D.SetPreset(Whole);
                           D.GoPreset();
                           return;
                         }
                         // An az/el rotator's "W" keeps the elevation where
                         // the rotator is headed.
                         D.SetPreset(Whole, KeptElevation(D));
                         D.GoPreset();
                       }});
}

int TCommandSurface::PresetAzimuth(const TGs232 &D, double Azimuth) {
  int Whole = static_cast<int>(std::lround(Azimuth));
  // With a 360° travel north is 0: a preset of 360 would never be reached.
  if (D.AzimuthAngle() != az450 && Whole == 360)
    Whole = 0;
  return Whole;
}

int TCommandSurface::KeptElevation(const TGs232 &D) {
  const int El = D.ElevationTarget().value_or(D.ElevationD());
  if (D.ControllerElevation(El))
    return El;
  // A reading just beyond the range (an offset, a controller that overshot)
  // is kept at the nearest elevation the rotator can be sent to.
  return std::clamp(El, std::max(0, D.ElOffsetD()), D.MaxElevation() + std::min(0, D.ElOffsetD()));
}

TActResult TCommandSurface::ElevationAxis(int Index) const {
  if (TActResult Result = Steerable(Index); !Result.Done())
    return Result;
  if (!Driver(Index).ElEnable())
    return Refused(TRefusal::NoElevation,
                   QCoreApplication::translate("TCommandSurface", "%1 has no elevation axis")
                       .arg(RotatorTitle(Index)));
  return {};
}

TActResult TCommandSurface::InElevationRange(int Index, double Elevation) const {
  const int Max = Status(Index)->MaxElevation;
  // Within the range as the operator sees it, and, with the elevation
  // offset taken off, as the controller does.
  if (!std::isfinite(Elevation) || Elevation < 0 || Elevation > Max ||
      !Driver(Index).ControllerElevation(static_cast<int>(std::lround(Elevation))))
    return Refused(TRefusal::OutOfRange, OutOfRangeText(Max));
  return {};
}

TActResult TCommandSurface::GoToPosition(int Index, double Azimuth, double Elevation,
                                         TCommandSource Source) {
  if (TActResult Result = ElevationAxis(Index); !Result.Done())
    return Result;
  if (TActResult Result = InTravel(Index, Azimuth); !Result.Done())
    return Result;
  if (TActResult Result = InElevationRange(Index, Elevation); !Result.Done())
    return Result;
  const int Whole = PresetAzimuth(Driver(Index), Azimuth);
  const int El = static_cast<int>(std::lround(Elevation));
  return Track(Index, {double(Whole), El, Source, [Whole, El](TGs232 &D) {
                         D.SetPreset(Whole, El);
                         D.GoPreset();
                       }});
}

TActResult TCommandSurface::GoToElevation(int Index, double Elevation, TCommandSource Source) {
  if (TActResult Result = ElevationAxis(Index); !Result.Done())
    return Result;
  const TRotatorStatus S = *Status(Index);
  return GoToPosition(Index, S.Target.value_or(S.Azimuth), Elevation, Source);
}

TActResult TCommandSurface::GoHome(int Index, TCommandSource Source) {
  if (TActResult Result = Steerable(Index); !Result.Done())
    return Result;
  const TGs232 &D = Driver(Index);
  // Home in the degrees of a preset: without the temporary offset the home
  // command takes no notice of.
  const int Home = static_cast<int>(
      std::clamp<int64_t>(int64_t(D.AzHomeD()) + D.TempOffsetD(), INT32_MIN, INT32_MAX));
  return Track(Index, {double(Home), std::nullopt, Source, [](TGs232 &D) { D.GoHome(); }});
}

TActResult TCommandSurface::SendCommands(int Index, const QString &Commands) {
  return Act(Index, [&Commands](TGs232 &D) { D.DoCmd(Commands); });
}

TActResult TCommandSurface::Converse(int Index, const QString &Command, int ReplyLength,
                                     std::function<void(const QString &Reply)> OnReply) {
  if (TActResult Result = Steerable(Index); !Result.Done())
    return Result;
  // The command's list may wait, and the rotator be deleted meanwhile: the
  // reply is then read from nothing.
  Driver(Index).DoCmd(Command, [D = QPointer<TGs232>(&Driver(Index)), ReplyLength,
                                OnReply = std::move(OnReply)] {
    if (D && ReplyLength > 0)
      D->BeginRecv(ReplyLength, OnReply);
    else if (OnReply)
      OnReply(QString());
  });
  return {};
}

TActResult TCommandSurface::GoToTableAzimuth(int Index, int Azimuth, int Offset,
                                              TCommandSource Source) {
  if (TActResult Result = Steerable(Index); !Result.Done())
    return Result;
  return Track(Index, {double(Driver(Index).NormalizeAngleD(Azimuth)), std::nullopt, Source,
                       [Azimuth, Offset](TGs232 &D) {
                         D.SetTempOffsetD(Offset);
                         D.GoPreset(Azimuth);
                       }});
}

TActResult TCommandSurface::SetPreset(int Index, int Azimuth) {
  // A pending preset sends nothing: the rotator need not be open or enabled.
  if (TActResult Result = Usable(Index);
      !Result.Done() && Result.Refusal != TRefusal::NotEnabled)
    return Result;
  if (TActResult Result = InTravel(Index, Azimuth); !Result.Done())
    return Result;
  Driver(Index).SetPreset(Azimuth);
  return {};
}

TActResult TCommandSurface::SetPresetDirection(int Index, int Azimuth) {
  if (TActResult Result = Usable(Index); !Result.Done() && Result.Refusal != TRefusal::NotEnabled)
    return Result;
  return SetPreset(Index, Driver(Index).NormalizeAngleD(Azimuth));
}

TActResult TCommandSurface::ClearPreset(int Index) {
  if (TActResult Result = Usable(Index);
      !Result.Done() && Result.Refusal != TRefusal::NotEnabled)
    return Result;
  Driver(Index).ResetPreset();
  return {};
}

TActResult TCommandSurface::GoToPreset(int Index, TCommandSource Source) {
  if (TActResult Result = Steerable(Index); !Result.Done())
    return Result;
  // Without a pending preset nothing is sent, and the present target keeps
  // its source.
  const TGs232 &D = Driver(Index);
  if (!D.Presetting())
    return {};
  std::optional<double> El;
  if (D.ElEnable())
    El = D.ElPresetD();
  return Track(Index, {double(D.AzPresetD()), El, Source, [](TGs232 &D) { D.GoPreset(); }});
}

TCommandSurface::TTrackingGate &TCommandSurface::GateOf(TGs232 &D) {
  if (auto *Gate = D.findChild<QObject *>(QLatin1String(TrackingGateName),
                                          Qt::FindDirectChildrenOnly))
    return *static_cast<TTrackingGate *>(Gate);
  return *new TTrackingGate(D);
}

void TCommandSurface::DropHeldGoTo(TGs232 &D) {
  if (auto *Gate = D.findChild<QObject *>(QLatin1String(TrackingGateName),
                                          Qt::FindDirectChildrenOnly))
    static_cast<TTrackingGate *>(Gate)->Drop();
}

TActResult TCommandSurface::Track(int Index, TGoTo GoTo) {
  if (TActResult Result = Steerable(Index); !Result.Done())
    return Result;
  TGs232 &D = Driver(Index);
  if (!D.ElEnable())
    return Send(Index, GoTo.Source, GoTo.Action);
  TTrackingGate &Gate = GateOf(D);
  const TRotatorSettings Settings = RotatorSettings(Index);

  auto AzOff = [&D](double A, double B) {
    double Off = std::fabs(A - B);
    if (D.AzimuthAngle() != az450) {
      Off = std::fmod(Off, 360.0);
      Off = std::min(Off, 360.0 - Off);
    }
    return Off;
  };
  // The target this one is measured against, each axis on its own: the one
  // held back, else the one under way, else the last one sent while the
  // rotator stands near it (not moved since by a console command), else
  // where the rotator stands.
  const double HereAz = D.AzimuthD() + D.TempOffsetD();
  double RefAz = double(D.MoveTarget().value_or(HereAz));
  std::optional<double> RefEl;
  if (D.ElEnable())
    RefEl = double(D.ElevationTarget().value_or(D.ElevationD()));
  const TGoTo *Earlier = Gate.Pending ? &*Gate.Pending : nullptr;
  if (!Earlier && Gate.Sent && !D.MoveTarget() && !D.ElevationTarget() &&
      AzOff(Gate.Sent->Azimuth, HereAz) <= Settings.DeadBand + 2 &&
      (!Gate.Sent->Elevation || !RefEl ||
       std::fabs(*Gate.Sent->Elevation - *RefEl) <= Settings.DeadBand + 2))
    Earlier = &*Gate.Sent;
  if (Earlier) {
    RefAz = Earlier->Azimuth;
    if (Earlier->Elevation)
      RefEl = Earlier->Elevation;
  }
  const bool ElNear = !GoTo.Elevation || !RefEl || std::fabs(*GoTo.Elevation - *RefEl) < Settings.DeadBand;
  // Closer than the dead band on both axes: the rotator is (or will be)
  // there already, and the controller is spared a command.
  if (AzOff(GoTo.Azimuth, RefAz) < Settings.DeadBand && ElNear)
    return {};

  const qint64 Since = Gate.LastSent.isValid() ? Gate.LastSent.elapsed() : -1;
  if (Settings.MinInterval > 0 && Since >= 0 && Since < Settings.MinInterval) {
    // Too soon after the last one: held back, the latest target winning,
    // and sent once the interval has passed, if the rotator is still there
    // and open.
    Gate.Pending = std::move(GoTo);
    if (!Gate.FTimer.isActive()) {
      Gate.FTimer.disconnect();
      const quint64 Id = RotatorId(Index);
      QObject::connect(&Gate.FTimer, &QTimer::timeout, &Gate, [this, &Gate, &D, Id] {
        // A driver closed (or released for good) sends nothing; its surface
        // may be gone by then, so nothing else is asked first.
        if (!D.Active() || !Gate.Pending)
          return;
        const int At = IndexOfId(Id);
        if (At < 0)
          return;
        TGoTo Held = std::move(*Gate.Pending);
        Gate.Pending.reset();
        if (Steerable(At).Done()) {
          Gate.LastSent.start();
          const QPointer<QObject> Alive = &Gate;
          Send(At, Held.Source, Held.Action);
          if (Alive)
            Gate.Sent = std::move(Held);
        }
      });
      Gate.FTimer.start(int(Settings.MinInterval - Since));
    }
    return {};
  }
  Gate.Drop();
  Gate.LastSent.start();
  const QPointer<QObject> Alive = &Gate;
  const TGoTo Sent = GoTo;
  const TActResult Result = Send(Index, Sent.Source, Sent.Action);
  if (Alive)
    Gate.Sent = Sent;
  return Result;
}

quint64 TCommandSurface::RotatorId(int Index) const {
  if (Index < 0 || Index >= RotatorCount())
    return 0;
  // Kept in the rotator's record, so that it goes with it through moves and
  // goes away with it; handed out on first asking, never twice.
  quint64 &Id = const_cast<TCommandSurface *>(this)->Live(Index).Id;
  if (Id == 0) {
    static quint64 Next = 0;
    Id = ++Next;
  }
  return Id;
}

int TCommandSurface::IndexOfId(quint64 Id) const {
  for (int I = 0; I < RotatorCount(); ++I)
    if (RotatorId(I) == Id)
      return I;
  return -1;
}

std::optional<TRotatorStatus> TCommandSurface::Status(int Index) const {
  if (Index < 0 || Index >= RotatorCount())
    return std::nullopt;
  const TGs232 &D = Driver(Index);
  TRotatorStatus S;
  S.Title = RotatorTitle(Index);
  S.Model = D.Model();
  S.Port = D.Port();
  S.Enabled = RotatorEnabled(Index);
  S.Open = D.Active();
  if (!S.Open) {
    S.Problem = OpenProblem(Index);
    S.Lost = RotatorLost(Index);
  }
  S.Stale = ReadingStale(Index);
  S.Responding = D.Responding();
  S.Azimuth = D.AzimuthD();
  S.Target = D.MoveTarget();
  S.MoveProblem = D.MoveProblem();
  if (S.Target)
    S.TargetSource = Live(Index).TargetSource;
  if (D.Presetting())
    S.Preset = D.AzPresetD();
  S.TempOffset = D.TempOffsetD();
  S.MapFile = RotatorSettings(Index).MapFileName;
  S.Moving = D.Turning();
  S.Overlap = D.Overlap();
  S.MaxAzimuth = D.AzimuthAngle() == az450 ? 450 : 360;
  const TRelayArray &Relays = *D.RelayArray();
  S.RelayBox = Relays.Enable();
  for (int I = 0; I < Relays.Count(); ++I)
    S.Relays << Relays.GetRelay(I);
  S.HasElevation = D.ElEnable();
  if (S.HasElevation) {
    S.Elevation = D.ElevationD();
    S.ElevationTarget = D.ElevationTarget();
    S.MaxElevation = D.MaxElevation();
  }
  return S;
}

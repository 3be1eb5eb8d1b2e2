/*
 * Shows a resizable window with a square map centred on the station's position and a needle for
 * every enabled rotator. For the current rotator it also draws its preset or movement target and
 * any temporary offset. Station signals only schedule a repaint; the map image is cached in FMap
 * and rebuilt when the square's side or the station position changes, or when SetAimedAt clears
 * it. A left click becomes a bearing passed to OnPress. Place and size are kept under /LargeMap in
 * the settings file, written on close.
 */
#include "app/LargeMap.h"

#include "app/AzimuthalMap.h"
#include "base/UiServices.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>
#include <numbers>

namespace {

const QString Section = QStringLiteral("/LargeMap");

} // namespace

TLargeMapWindow::TLargeMapWindow(TStation &Station, QString DefaultMap, QWidget *Parent)
    : QWidget(Parent, Qt::Window), FStation(Station), FDefaultMap(std::move(DefaultMap)) {
  setObjectName(QStringLiteral("LargeMap"));
  setWindowTitle(tr("Map"));
  setMinimumSize(300, 300);
  resize(700, 700);
  const auto Repaint = [this] { update(); };
  connect(&Station, &TStation::AzimuthChanged, this, Repaint);
  connect(&Station, &TStation::RotatorLostChanged, this, Repaint);
  connect(&Station, &TStation::RotatorAdded, this, Repaint);
  connect(&Station, &TStation::RotatorRemoved, this, Repaint);
  connect(&Station, &TStation::RotatorMoved, this, Repaint);
  connect(&Station, &TStation::RotatorMoveTargetChanged, this, Repaint);
  // A new location drops the aimed-at place; the cached map is redrawn because its centre no
  // longer matches.
  connect(&Station, &TStation::LocationChanged, this, [this] {
    FAimedAt.reset();
    update();
  });
}

void TLargeMapWindow::SetAimedAt(std::optional<TLatLon> Place) {
  FAimedAt = Place;
  FMap = QImage(); // drawn again with the new path
  update();
}

QColor TLargeMapWindow::NeedleColour(int Index, int Current) {
  if (Index == Current)
    return CurrentColour;
  // Neither black, blue nor green (the current rotator's) nor red (the
  // marker of the overlap range).
  static const QColor Colours[] = {{0x8E, 0x44, 0xAD}, {0xD3, 0x54, 0x00}, {0x16, 0xA0, 0x85},
                                   {0x7F, 0x8C, 0x8D}, {0xB0, 0x3A, 0x7A}, {0x8B, 0x5A, 0x2B}};
  // Rotators other than the current one cycle through six colours by index, so index 7 gets the
  // same colour as index 1.
  return Colours[Index % int(std::size(Colours))];
}

QString TLargeMapWindow::NeedleTitle(const TRotatorStatus &Status) {
  if (!Status.HasElevation)
    return Status.Title;
  return tr("%1  EL=%2°").arg(Status.Title).arg(Status.Elevation);
}

QRect TLargeMapWindow::MapRect() const {
  // The largest square centred in the window: at 800 by 600 it is 600 wide at (100, 0).
  const int Side = std::min(width(), height());
  return {(width() - Side) / 2, (height() - Side) / 2, Side, Side};
}

void TLargeMapWindow::UpdateMap() {
  const int Side = MapRect().width();
  const auto Home = FStation.Position();
  const TLatLon *Found = std::get_if<TLatLon>(&Home);
  const std::optional<TLatLon> Centre = Found ? std::optional<TLatLon>(*Found) : std::nullopt;
  // The cached image is kept while its side and centre still match; a null image forces a redraw.
  if (!FMap.isNull() && FMap.width() == Side && FMapCentre == Centre)
    return;
  FMapCentre = Centre;
  // Without a known position, the default map picture is stretched to the square and no path is
  // drawn.
  if (!Centre) {
    FMap = QImage(FDefaultMap).scaled(Side, Side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return;
  }
  FMap = DrawAzimuthalMap(TLandOutlines::Program(), *Centre, Side);
  if (FAimedAt)
    DrawPath(FMap, *Centre, *FAimedAt);
}

void TLargeMapWindow::paintEvent(QPaintEvent *) {
  UpdateMap();
  QPainter P(this);
  P.fillRect(rect(), palette().window());
  const QRect Area = MapRect();
  P.drawImage(Area.topLeft(), FMap);
  P.setRenderHint(QPainter::Antialiasing);

  const QPointF Centre = QRectF(Area).center();
  const double Length = NeedleLength();
  QFont Font = P.font();
  // The label size follows the map, 14 pixels at a side of 700, but never below 11.
  Font.setPixelSize(std::max(11, Area.width() / 50));
  Font.setBold(true);
  P.setFont(Font);
  // The current rotator's preset (or the target of its movement).
  const int Current = FStation.CurrentRotator();
  if (Current >= 0 && Current < FStation.RotatorCount()) {
    const TRotatorStatus Status = *FStation.Status(Current);
    // A movement target takes precedence over the stored preset.
    if (const std::optional<int> Preset = Status.Target ? Status.Target : Status.Preset) {
      P.setPen(QPen(PresetColour, 2.5, Qt::SolidLine, Qt::RoundCap));
      P.drawLine(Centre, MapPoint(Centre, Length, *Preset));
    }
  }
  // The needle of every rotator that is switched on, with its title at the
  // tip; the current one wider, and drawn last so that it lies on top. A
  // rotator switched off has no reading to show.
  std::vector<int> Order;
  for (int I = 0; I < FStation.RotatorCount(); ++I)
    if (I != Current)
      Order.push_back(I);
  if (Current >= 0 && Current < FStation.RotatorCount())
    Order.push_back(Current);
  for (const int I : Order) {
    const TRotatorStatus Status = *FStation.Status(I);
    if (!Status.Enabled)
      continue;
    // A stale reading (its device lost) is greyed.
    const QColor Colour = Status.Stale ? QColor(150, 150, 150) : NeedleColour(I, Current);
    const QPointF Tip = MapPoint(Centre, Length, Status.Azimuth);
    // The offset line is drawn before the needle, so the needle lies over it.
    if (I == Current && Status.TempOffset != 0) {
      P.setPen(QPen(OffsetColour, 3, Qt::SolidLine, Qt::RoundCap));
      P.drawLine(Centre, MapPoint(Centre, Length, Status.Azimuth + Status.TempOffset));
    }
    P.setPen(QPen(Colour, I == Current ? 4 : 2.5, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(Centre, Tip);
    // The title sits one font height further out along the needle's bearing.
    DrawHaloText(P, NeedleTitle(Status), Font, MapPoint(Tip, Font.pixelSize(), Status.Azimuth),
                 Colour);
  }
}

void TLargeMapWindow::mousePressEvent(QMouseEvent *Event) {
  if (Event->button() != Qt::LeftButton || !OnPress)
    return;
  const QRectF Area = MapRect();
  // The projection is built at the origin with the square's side, so the click is first made
  // relative to the square's top-left corner.
  const QPointF At = Event->position() - Area.topLeft();
  const TMapProjection Map({0, 0}, Area.width());
  const auto Bearing = Map.BearingAt(At);
  if (!Bearing)
    return;
  const bool Go = Event->modifiers() & Qt::ShiftModifier;
  // The bearing comes in degrees and is passed on in radians; holding Shift sets Go.
  Guarded([&] { OnPress(*Bearing * std::numbers::pi / 180.0, Go); });
}

void TLargeMapWindow::closeEvent(QCloseEvent *Event) {
  // A failed save is reported by Guarded, and the window still closes.
  Guarded([this] { SaveGeometry(); });
  Event->accept();
}

bool TLargeMapWindow::RestoreGeometry() {
  TSettingsStore Ini(FStation.SettingsFile());
  if (!Ini.NodeExists(Section))
    return false;
  Ini.OpenNode(Section, false);
  const int W = Ini.ReadInteger(QStringLiteral("Width"), width());
  const int H = Ini.ReadInteger(QStringLiteral("Height"), height());
  // Missing keys keep the current value, and a stored size below the minimum is raised to it.
  resize(std::max(W, minimumWidth()), std::max(H, minimumHeight()));
  move(Ini.ReadInteger(QStringLiteral("Left"), x()), Ini.ReadInteger(QStringLiteral("Top"), y()));
  return true;
}

void TLargeMapWindow::PlaceBeside(const QWidget &Other) {
  const QScreen *Screen = Other.screen() ? Other.screen() : QGuiApplication::primaryScreen();
  if (!Screen)
    return;
  const QRect Area = Screen->availableGeometry();
  const QRect Beside = Other.frameGeometry();
  // This window's frame is not known before it is shown: take the other's.
  const QSize Frame = Beside.size() - Other.size();
  const int Right = Area.right() - Beside.right() - Frame.width();
  const int Left = Beside.left() - Area.left() - Frame.width();
  // The right side is used when it fits the minimum width or has at least as much room as the
  // left. For example, take a 700 by 700 window, a tall screen 1920 wide, and the other frame
  // ending at x 1200 with 16 pixels of frame. Right is 1919 - 1200 - 16 = 703, so the window goes
  // on the right at side 700, x 1201.
  const int Room = Right >= minimumWidth() || Right >= Left ? Right : Left;
  const int Side = std::clamp(std::min({width(), height(), Room, Area.height() - Frame.height()}),
                              minimumWidth(), std::max(width(), height()));
  resize(Side, Side);
  const int X = Room == Right ? std::min(Beside.right() + 1, Area.right() + 1 - Side - Frame.width())
                              : std::max(Area.left(), Beside.left() - Side - Frame.width());
  // The top lines up with the other window's top, raised as needed to keep the bottom on screen,
  // but never above the screen's top.
  const int Y = std::clamp(Beside.top(), Area.top(),
                           std::max(Area.top(), Area.bottom() + 1 - Side - Frame.height()));
  move(X, Y);
}

void TLargeMapWindow::SaveGeometry() const {
  TSettingsStore Ini(FStation.SettingsFile());
  Ini.OpenNode(Section, true);
  Ini.WriteInteger(QStringLiteral("Left"), x());
  Ini.WriteInteger(QStringLiteral("Top"), y());
  Ini.WriteInteger(QStringLiteral("Width"), width());
  Ini.WriteInteger(QStringLiteral("Height"), height());
  Ini.CloseNode();
  Ini.UpdateFile();
}

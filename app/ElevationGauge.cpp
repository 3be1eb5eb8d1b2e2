#include "app/ElevationGauge.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Room around the arc for its rim and the needle's round cap.
constexpr double Margin = 4;
// The gap between the arc and the line of numbers.
constexpr int TextGap = 2;

bool IsHalf(int MaxElevation) { return MaxElevation == 180; }

} // namespace

TElevationGauge::TElevationGauge(QWidget *Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("ElevationGauge"));
}

void TElevationGauge::Show(int Elevation, std::optional<int> Target, int MaxElevation) {
  const int Max = IsHalf(MaxElevation) ? 180 : 90;
  if (Elevation == FElevation && Target == FTarget && Max == FMaxElevation)
    return;
  FElevation = Elevation;
  FTarget = Target;
  FMaxElevation = Max;
  setToolTip(ReadingText());
  update();
}

int TElevationGauge::TextHeight() const { return fontMetrics().height(); }

int TElevationGauge::HeightFor(int Width, int MaxElevation) const {
  const double Arc = IsHalf(MaxElevation) ? (Width - 2 * Margin) / 2 : Width - 2 * Margin;
  return int(std::ceil(2 * Margin + std::max(0.0, Arc))) + TextGap + TextHeight();
}

double TElevationGauge::Radius() const {
  const double Room = std::max(0.0, height() - TextHeight() - TextGap - 2 * Margin);
  const double Across = IsHalf(FMaxElevation) ? (width() - 2 * Margin) / 2 : width() - 2 * Margin;
  return std::max(0.0, std::min(Across, Room));
}

QPointF TElevationGauge::Centre() const {
  const double R = Radius();
  // A quarter circle stands on its left end, a half circle on its middle;
  // either is centred across the widget.
  const double X = IsHalf(FMaxElevation) ? width() / 2.0 : (width() - R) / 2.0;
  return {X, Margin + R};
}

QPointF TElevationGauge::PointAt(double Degrees, double Fraction) const {
  const double A = Degrees * std::numbers::pi / 180.0;
  const double L = Radius() * Fraction;
  const QPointF C = Centre();
  // Upward is toward smaller y on the screen.
  return {C.x() + L * std::cos(A), C.y() - L * std::sin(A)};
}

double TElevationGauge::DrawnAngle(int Degrees) const {
  // Readings are normalised into 0..359: the upper quarter lies below the
  // horizon.
  const double D = Degrees > 270 ? Degrees - 360.0 : Degrees;
  return std::clamp(D, 0.0, double(FMaxElevation));
}

QString TElevationGauge::ReadingText() const {
  QString Text = QString::number(FElevation) + u'°';
  if (FTarget)
    Text += QStringLiteral(" → %1°").arg(*FTarget);
  return Text;
}

void TElevationGauge::paintEvent(QPaintEvent *) {
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  const QPalette &Colours = palette();
  const QPointF C = Centre();
  const double R = Radius();
  if (R <= 0)
    return;

  // The face: the quarter or half disc, its rim and the ticks.
  const QRectF Box(C.x() - R, C.y() - R, 2 * R, 2 * R);
  P.setPen(QPen(Colours.color(QPalette::Mid), 1));
  P.setBrush(Colours.color(QPalette::Base));
  P.drawPie(Box, 0, FMaxElevation * 16);
  const int Step = FMaxElevation == 180 ? 30 : 15;
  for (int D = 0; D <= FMaxElevation; D += Step)
    P.drawLine(PointAt(D, D % 45 == 0 ? 0.8 : 0.88), PointAt(D, 1.0));

  // The target under the needle, then the needle and its hub.
  if (FTarget) {
    P.setPen(QPen(Colours.color(QPalette::Highlight), 2, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(C, PointAt(DrawnAngle(*FTarget), 0.96));
  }
  const QColor Needle = Colours.color(QPalette::Text);
  P.setPen(QPen(Needle, 3, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(C, PointAt(DrawnAngle(FElevation), 0.9));
  P.setPen(Qt::NoPen);
  P.setBrush(Needle);
  P.drawEllipse(C, 3, 3);

  // The numbers under the arc, on the page's own background.
  P.setPen(Colours.color(QPalette::WindowText));
  P.drawText(QRectF(0, C.y() + Margin + TextGap, width(), TextHeight()),
             Qt::AlignHCenter | Qt::AlignTop, ReadingText());
}

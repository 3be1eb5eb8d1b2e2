#pragma once
// The elevation gauge of the rotator page, for a rotator with an elevation
// axis: a quarter circle from the horizon ahead (0°, to the right) up to the
// zenith (90°), or a half circle on to the horizon behind (180°, to the left)
// for a rotator that flips over, with a tick every 15° (30° on the half
// circle), the needle at the elevation reading, a thinner line at the
// elevation target while there is one, and below the arc the reading in
// degrees ("45°", "45° → 30°" while heading for a target).
//
// The colours come from the widget's palette, so that it reads in a light
// theme and in a dark one alike: the face in Base with a Mid rim and ticks,
// the needle in Text, the target in Highlight, the numbers in WindowText.
// It paints itself in its paint event, so that it is drawn at the screen's
// device pixel ratio and stays sharp at any scale.
//
// It only shows what it is given (Show); it acts on nothing. Main thread only.

#include <QWidget>

#include <optional>

class TElevationGauge : public QWidget {
  Q_OBJECT
public:
  explicit TElevationGauge(QWidget *Parent = nullptr);

  // The reading, the target (none while there is none) and the highest
  // elevation: 180 gives the half circle, anything else the quarter circle
  // to 90°. Repaints when anything changed.
  void Show(int Elevation, std::optional<int> Target, int MaxElevation);
  int Elevation() const { return FElevation; }
  std::optional<int> Target() const { return FTarget; }
  int MaxElevation() const { return FMaxElevation; }

  // The height the gauge needs at Width for a rotator whose highest
  // elevation is MaxElevation, the line of numbers included: a quarter
  // circle is as tall as it is wide, a half circle half as tall.
  int HeightFor(int Width, int MaxElevation) const;

  // Where the arcs are centred and their radius, in widget coordinates.
  QPointF Centre() const;
  double Radius() const;
  // The point Fraction of the radius out from the centre in the direction
  // of Degrees of elevation.
  QPointF PointAt(double Degrees, double Fraction) const;
  // The angle a reading is drawn at: beyond the gauge's range it stays at
  // the nearer end (a reading just below the horizon, normalised to 359°,
  // at 0°).
  double DrawnAngle(int Degrees) const;

  // The text under the arc.
  QString ReadingText() const;

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  // The height of the line of numbers below the arc.
  int TextHeight() const;

  int FElevation = 0;
  std::optional<int> FTarget;
  int FMaxElevation = 90;
};

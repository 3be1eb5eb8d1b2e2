// The window for a rotator with an elevation axis: the gauge beside the map
// at the controller's reading, the up and down buttons and the elevation
// preset field reaching the controller, the large map's elevation by the
// needle's title; and an azimuth-only rotator's page as it always was.

#include "MainTestFixture.h"
#include "app/ElevationGauge.h"
#include "app/LargeMap.h"
#include "common/EmulatorLog.h"

#include <QApplication>
#include <QPalette>

#include <chrono>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// Whether a pixel of Image within one pixel of At (widget coordinates) has
// about Colour: the edges of antialiased lines blend with what lies under
// them.
bool ColourNear(const QImage &Image, QPointF At, const QColor &Colour) {
  const double Scale = Image.devicePixelRatio();
  const int X = qRound(At.x() * Scale);
  const int Y = qRound(At.y() * Scale);
  for (int DY = -1; DY <= 1; ++DY)
    for (int DX = -1; DX <= 1; ++DX) {
      if (!Image.valid(X + DX, Y + DY))
        continue;
      const QColor P = Image.pixelColor(X + DX, Y + DY);
      if (std::abs(P.red() - Colour.red()) + std::abs(P.green() - Colour.green()) +
              std::abs(P.blue() - Colour.blue()) <=
          30)
        return true;
    }
  return false;
}

// A light and a dark palette whose needle, target and face colours differ.
QPalette GaugePalette(bool Dark) {
  QPalette P;
  P.setColor(QPalette::Base, Dark ? QColor(0x1b, 0x20, 0x27) : QColor(0xff, 0xff, 0xff));
  P.setColor(QPalette::Window, Dark ? QColor(0x11, 0x14, 0x18) : QColor(0xf0, 0xf0, 0xf0));
  P.setColor(QPalette::Text, Dark ? QColor(0xe6, 0xe9, 0xee) : QColor(0x10, 0x10, 0x10));
  P.setColor(QPalette::WindowText, P.color(QPalette::Text));
  P.setColor(QPalette::Highlight, Dark ? QColor(0xf0, 0xa4, 0x3a) : QColor(0x1f, 0x6f, 0xeb));
  P.setColor(QPalette::Mid, QColor(0x80, 0x80, 0x80));
  return P;
}

TEST(ElevationGaugeTest, NeedleAndTargetStandAtTheirElevationsInThePalettesColours) {
  struct TCase {
    const char *Name;
    int Max;
    int Elevation;
    int Target;
    // An elevation where neither is drawn.
    int Empty;
    bool Dark;
  } Cases[] = {
      {"quarter, light", 90, 30, 75, 55, false},
      {"quarter, dark", 90, 60, 10, 35, true},
      {"half, light", 180, 150, 40, 95, false},
      {"half, dark", 180, 20, 120, 70, true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TElevationGauge Gauge;
    const QPalette Colours = GaugePalette(C.Dark);
    Gauge.setPalette(Colours);
    Gauge.resize(120, Gauge.HeightFor(120, C.Max));
    Gauge.Show(C.Elevation, C.Target, C.Max);
    EXPECT_EQ(Gauge.MaxElevation(), C.Max);
    EXPECT_EQ(Gauge.ReadingText(), QStringLiteral("%1° → %2°").arg(C.Elevation).arg(C.Target));
    const QImage Shown = Gauge.grab().toImage();
    for (const double Along : {0.45, 0.75}) {
      EXPECT_TRUE(
          ColourNear(Shown, Gauge.PointAt(C.Elevation, Along), Colours.color(QPalette::Text)))
          << Along;
      EXPECT_TRUE(
          ColourNear(Shown, Gauge.PointAt(C.Target, Along), Colours.color(QPalette::Highlight)))
          << Along;
      EXPECT_TRUE(ColourNear(Shown, Gauge.PointAt(C.Empty, Along), Colours.color(QPalette::Base)))
          << Along;
      EXPECT_FALSE(ColourNear(Shown, Gauge.PointAt(C.Empty, Along), Colours.color(QPalette::Text)))
          << Along;
    }
    // Elevations count up from the horizon ahead, at the right of the
    // centre, to the zenith straight above it (and on to the horizon behind).
    const QPointF Centre = Gauge.Centre();
    const double R = Gauge.Radius();
    EXPECT_NEAR(Gauge.PointAt(0, 1.0).x(), Centre.x() + R, 0.01);
    EXPECT_NEAR(Gauge.PointAt(0, 1.0).y(), Centre.y(), 0.01);
    EXPECT_NEAR(Gauge.PointAt(90, 0.5).x(), Centre.x(), 0.01);
    EXPECT_NEAR(Gauge.PointAt(90, 0.5).y(), Centre.y() - R / 2, 0.01);
    EXPECT_NEAR(Gauge.PointAt(180, 1.0).x(), Centre.x() - R, 0.01);
    // The arc lies inside the widget, the numbers below it.
    EXPECT_TRUE(QRectF(Gauge.rect()).contains(Gauge.PointAt(0, 1.0)));
    EXPECT_TRUE(QRectF(Gauge.rect()).contains(Gauge.PointAt(C.Max, 1.0)));
    EXPECT_TRUE(QRectF(Gauge.rect()).contains(Gauge.PointAt(90, 1.0)));
    EXPECT_GT(Gauge.Radius(), 40);
  }
}

TEST(ElevationGaugeTest, ReadingsBeyondTheRangeStayAtTheNearerEnd) {
  struct TCase {
    int Max;
    int Reading;
    double Drawn;
  } Cases[] = {
      {90, 0, 0},
      {90, 90, 90},
      {90, 95, 90},
      {90, 180, 90},
      {90, 359, 0},
      {90, 300, 0},
      {180, 120, 120},
      {180, 180, 180},
      {180, 200, 180},
      {180, 359, 0},
      // Anything but 180 is a quarter circle.
      {45, 80, 80},
  };
  TElevationGauge Gauge;
  for (const TCase &C : Cases) {
    Gauge.Show(C.Reading, std::nullopt, C.Max);
    EXPECT_EQ(Gauge.DrawnAngle(C.Reading), C.Drawn) << C.Max << " " << C.Reading;
  }
  EXPECT_EQ(Gauge.ReadingText(), QStringLiteral("80°"));
}

TEST(LargeMapTest, TheElevationStandsBesideTheTitleOfAnAzElRotatorOnly) {
  TRotatorStatus Status;
  Status.Title = QStringLiteral("Mast");
  Status.Elevation = 12; // not meant without the axis
  EXPECT_EQ(TLargeMapWindow::NeedleTitle(Status), QStringLiteral("Mast"));
  Status.Title = QStringLiteral("Dish");
  Status.HasElevation = true;
  Status.Elevation = 45;
  EXPECT_EQ(TLargeMapWindow::NeedleTitle(Status), QStringLiteral("Dish  EL=45°"));
}

// Two controllers on pseudo-terminals: "Dish" with an elevation axis standing
// at 30°, and the azimuth-only "Mast"; both open at start.
class ElevationWindowTest : public MainTest {
protected:
  void SetUp() override {
    MainTest::SetUp();
    Gs232Emulator::Options AzEl;
    AzEl.timeScale = 10;
    AzEl.elevationAxis = true;
    AzEl.elevation = 30;
    DishLine = std::make_unique<Gs232Emulator>(AzEl);
    MastLine = std::make_unique<Gs232Emulator>();
    ASSERT_TRUE(DishLine->start());
    ASSERT_TRUE(MastLine->start());
  }

  std::vector<std::pair<QString, QString>> DishKeys(int MaxElevation = 90) const {
    auto Keys = EntryKeys("Dish", DishLine->devicePath(), true, true);
    Keys.emplace_back(QStringLiteral("Elevation"), QStringLiteral("-1"));
    Keys.emplace_back(QStringLiteral("MaxElevation"), QString::number(MaxElevation));
    return Keys;
  }
  std::vector<std::pair<QString, QString>> MastKeys() const {
    return EntryKeys("Mast", MastLine->devicePath(), true, true);
  }

  // The elevation column's controls.
  struct TColumn {
    explicit TColumn(const TMain &M)
        : Gauge(TControls::Find<TElevationGauge>(M, "ElevationGauge")),
          Field(TControls::Find<QLineEdit>(M, "edtElevation")),
          Up(TControls::Find<QPushButton>(M, "btnUp")),
          Down(TControls::Find<QPushButton>(M, "btnDown")) {}
    QList<QWidget *> All() const { return {Gauge, Field, Up, Down}; }
    TElevationGauge *Gauge;
    QLineEdit *Field;
    QPushButton *Up;
    QPushButton *Down;
  };

  std::unique_ptr<Gs232Emulator> DishLine;
  std::unique_ptr<Gs232Emulator> MastLine;
};

TEST_F(ElevationWindowTest, TheGaugeBesideTheMapShowsTheControllersElevation) {
  WriteSettings({{"Rotator_0", DishKeys()}, {"Rotator_1", MastKeys()}});
  auto M = Start();
  M->show();
  const TControls C(*M);
  const TColumn El(*M);
  ASSERT_TRUE(CurrentDriver(*M)->Active());
  for (QWidget *Control : El.All()) {
    EXPECT_TRUE(Control->isVisible()) << Control->objectName().toStdString();
    EXPECT_TRUE(Control->isEnabled()) << Control->objectName().toStdString();
  }

  // The needle stands at the reading, and follows it.
  for (const int Elevation : {30, 72}) {
    SCOPED_TRACE(Elevation);
    DishLine->setElevation(Elevation);
    ASSERT_TRUE(WaitFor([&] { return El.Gauge->Elevation() == Elevation; }))
        << El.Gauge->Elevation();
    const QImage Shown = El.Gauge->grab().toImage();
    const QColor Needle = El.Gauge->palette().color(QPalette::Text);
    EXPECT_TRUE(ColourNear(Shown, El.Gauge->PointAt(Elevation, 0.6), Needle));
    EXPECT_FALSE(ColourNear(Shown, El.Gauge->PointAt(Elevation > 45 ? 15 : 80, 0.6), Needle));
    EXPECT_EQ(El.Gauge->toolTip(), QStringLiteral("%1°").arg(Elevation));
  }
  EXPECT_EQ(El.Gauge->MaxElevation(), 90);

  // The column lies at the right of the map, above the turn buttons, inside
  // the page, its parts one below the other.
  const QRect Map = C.imgMap->geometry();
  for (QWidget *Control : El.All()) {
    SCOPED_TRACE(Control->objectName().toStdString());
    EXPECT_GT(Control->x(), Map.right());
    EXPECT_LE(Control->geometry().right(), C.pnlRotator->width());
    EXPECT_LT(Control->geometry().bottom(), C.TurnButtons->y());
    EXPECT_GE(Control->y(), C.btnOpenClose->geometry().bottom());
  }
  EXPECT_LT(El.Gauge->geometry().bottom(), El.Field->y());
  EXPECT_LT(El.Field->geometry().bottom(), El.Up->y());
  EXPECT_LT(El.Up->geometry().bottom(), El.Down->y());

  // A closed rotator can't be turned: the column stays, its controls don't
  // take input.
  C.btnOpenClose->click();
  ASSERT_FALSE(CurrentDriver(*M)->Active());
  EXPECT_TRUE(El.Gauge->isVisible());
  for (QWidget *Control : {static_cast<QWidget *>(El.Field), static_cast<QWidget *>(El.Up),
                           static_cast<QWidget *>(El.Down)})
    EXPECT_FALSE(Control->isEnabled()) << Control->objectName().toStdString();
  EXPECT_TRUE(Ui->shown().isEmpty()) << Ui->shown().join('|').toStdString();
}

// An azimuth-only rotator's page is laid out as it always was; the page
// changes only while an az/el rotator is shown, and changes back.
TEST_F(ElevationWindowTest, AnAzimuthOnlyRotatorsPageHasNoElevationColumn) {
  WriteSettings({{"Rotator_0", MastKeys()}, {"Rotator_1", DishKeys()}});
  auto M = Start();
  M->show();
  const TControls C(*M);
  const TColumn El(*M);
  const QRect Map = C.imgMap->geometry();
  const QRect Turns = C.TurnButtons->geometry();
  // The map of the smallest window, centred, as drawn for it.
  EXPECT_EQ(Map.width(), 250);
  EXPECT_EQ(Map.x(), (C.pnlRotator->width() - Map.width()) / 2);
  for (QWidget *Control : El.All())
    EXPECT_FALSE(Control->isVisible()) << Control->objectName().toStdString();

  C.RotatorTabs->setCurrentIndex(1);
  for (QWidget *Control : El.All())
    EXPECT_TRUE(Control->isVisible()) << Control->objectName().toStdString();
  EXPECT_LT(C.imgMap->width(), Map.width());
  EXPECT_EQ(C.TurnButtons->geometry(), Turns);

  C.RotatorTabs->setCurrentIndex(0);
  for (QWidget *Control : El.All())
    EXPECT_FALSE(Control->isVisible()) << Control->objectName().toStdString();
  EXPECT_EQ(C.imgMap->geometry(), Map);
  EXPECT_EQ(C.TurnButtons->geometry(), Turns);
  // The needle is drawn for the map's size again: east lies at its right.
  MastLine->setAzimuth(90);
  EXPECT_TRUE(WaitFor([&] { return PixelIs(C.imgDirection, 200, 125, clBlack); }));
}

TEST_F(ElevationWindowTest, UpDownAndTheElevationFieldReachTheController) {
  WriteSettings({{"Rotator_0", DishKeys()}, {"Rotator_1", MastKeys()}});
  auto M = Start();
  M->show();
  const TControls C(*M);
  const TColumn El(*M);
  ASSERT_TRUE(CurrentDriver(*M)->Active());
  ASSERT_TRUE(DishLine->waitForCommands(5, 5s));
  ASSERT_TRUE(WaitFor([&] { return El.Gauge->Elevation() == 30; }));
  DishLine->clearLog();

  // Up and Down toggle: on turns, the other turns the other way, off stops;
  // the window's Stop stops too and turns them off.
  El.Up->click();
  EXPECT_TRUE(El.Up->isChecked());
  El.Down->click();
  EXPECT_TRUE(El.Down->isChecked());
  EXPECT_FALSE(El.Up->isChecked());
  El.Down->click();
  EXPECT_FALSE(El.Down->isChecked());
  El.Up->click();
  C.btnStop->click();
  EXPECT_FALSE(El.Up->isChecked());
  const QStringList Turns{"U", "D", "S", "U", "S"};
  EXPECT_TRUE(WaitFor([&] { return Sent(*DishLine).size() >= Turns.size(); }));
  QStringList Got = Sent(*DishLine);
  Got.removeAll(QStringLiteral("C2"));
  EXPECT_EQ(Got, Turns);

  // The elevation field: a value beyond the highest elevation is refused
  // with the reason and sends nothing; Enter sends a good one, keeping the
  // azimuth where the rotator stands.
  DishLine->clearLog();
  El.Field->setFocus();
  QTest::keyClicks(El.Field, "95");
  QTest::keyClick(El.Field, Qt::Key_Return);
  EXPECT_EQ(Ui->shown(), QStringList{"Value exceeds the range (0 to 90)"});
  EXPECT_EQ(El.Field->text(), "95");
  El.Field->clear();
  QTest::keyClicks(El.Field, "45");
  QTest::keyClick(El.Field, Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return Sent(*DishLine).contains("W000 045"); }))
      << Sent(*DishLine).join(',').toStdString();
  for (const QString &Command : Sent(*DishLine))
    EXPECT_FALSE(Command.startsWith(u'W') && Command != "W000 045") << Command.toStdString();
  EXPECT_EQ(Ui->shown().size(), 1);
  // Nothing of it reached the other rotator.
  for (const QString &Command : Sent(*MastLine))
    EXPECT_FALSE(Command == "U" || Command == "D" || Command.startsWith(u'W'))
        << Command.toStdString();
}

// New settings that make the rotator a flip-over tracker give the gauge its
// half circle; taking the axis away takes the column away.
TEST_F(ElevationWindowTest, NewSettingsReshapeTheColumn) {
  WriteSettings({{"Rotator_0", DishKeys()}});
  auto M = Start();
  M->show();
  const TColumn El(*M);
  const TControls C(*M);
  const QRect QuarterGauge = El.Gauge->geometry();
  TRotatorSettings Settings = M->Station().RotatorSettings(0);
  Settings.MaxElevation = 180;
  M->Station().ApplyRotatorSettings(0, Settings);
  EXPECT_TRUE(WaitFor([&] { return El.Gauge->MaxElevation() == 180; }));
  EXPECT_LT(El.Gauge->height(), QuarterGauge.height());
  EXPECT_TRUE(El.Gauge->isVisible());

  Settings.Elevation = false;
  M->Station().ApplyRotatorSettings(0, Settings);
  EXPECT_TRUE(WaitFor([&] { return !El.Gauge->isVisible(); }));
  for (QWidget *Control : El.All())
    EXPECT_FALSE(Control->isVisible()) << Control->objectName().toStdString();
  EXPECT_EQ(C.imgMap->width(), 250);
}

} // namespace

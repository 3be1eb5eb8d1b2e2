// The About box: captions, the values from the version strings, the layout
// and the way it closes.

#include "app/About.h"
#include "base/VersionInfo.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The captions are fixed texts, while each value label must match what GetVersionInfo reads from
// the running program's own file for its key.
TEST(AboutBox, CaptionsAndVersionValues) {
  TAboutBox Box;
  EXPECT_EQ(Box.windowTitle(), QStringLiteral("Version Information"));

  const std::pair<QLabel *, QString> Captions[] = {
      {Box.ProductName, QStringLiteral("Product name: ")},
      {Box.Version, QStringLiteral("Version")},
      {Box.Copyright, QStringLiteral("Copyright")},
      {Box.Comments, QStringLiteral("Comments")},
      {Box.CompanyName, QStringLiteral("Author")},
  };
  // The label's object name goes with each failure, so a wrong caption names its label.
  for (const auto &[Label, Text] : Captions)
    EXPECT_EQ(Label->text(), Text) << Label->objectName().toStdString();
  EXPECT_EQ(Box.OKButton->text(), QStringLiteral("OK"));

  const QString Program = QCoreApplication::applicationFilePath();
  const std::pair<QLabel *, int> Values[] = {
      {Box.lblProductName, vkProductName}, {Box.lblVersion, vkFileVersion},
      {Box.lblCopyRight, vkLegalCopyright}, {Box.lblComment, vkComments},
      {Box.lblCompanyName, vkCompanyName},
  };
  // Checking for empty text first matters: if both sides were empty, the equality below would pass
  // while the box showed nothing.
  for (const auto &[Label, Key] : Values) {
    SCOPED_TRACE(Label->objectName().toStdString());
    EXPECT_FALSE(Label->text().isEmpty());
    EXPECT_EQ(Label->text(), GetVersionInfo(Program, Key));
  }
  EXPECT_EQ(Box.lblProductName->text(), QStringLiteral("Orbalt"));
}

// The box is shown before measuring, so the sizes and geometries checked are those of a visible
// window.
TEST(AboutBox, Layout) {
  TAboutBox Box;
  Box.show();
  EXPECT_EQ(Box.size(), QSize(360, 210));
  // Equal minimum and maximum sizes mean the operator can't resize the box.
  EXPECT_EQ(Box.minimumSize(), Box.maximumSize());
  EXPECT_EQ(Box.palette().color(QPalette::Window), QColor(0xFF, 0xFB, 0xF0));
  EXPECT_EQ(Box.palette().color(QPalette::WindowText), QColor(0x2B, 0x5F, 0x93));
  EXPECT_EQ(Box.font().pixelSize(), 11);

  EXPECT_EQ(Box.InfoPanel->geometry(), QRect(8, 8, 344, 161));
  EXPECT_EQ(Box.OKButton->geometry(), QRect(140, 175, 75, 25));
  EXPECT_EQ(Box.OKButton->parentWidget(), &Box);
  EXPECT_TRUE(Box.OKButton->isDefault());
  EXPECT_EQ(Box.ProgramIcon->geometry(), QRect(20, 16, 32, 32));
  EXPECT_FALSE(Box.ProgramIcon->pixmap().isNull());
  EXPECT_EQ(Box.Comments->geometry(), QRect(8, 101, 65, 16));
  EXPECT_TRUE(Box.Comments->wordWrap());

  // Every label sits in the panel at its place; the ones without a fixed
  // size show their whole text and stay inside the panel.
  const std::pair<QLabel *, QPoint> Places[] = {
      {Box.ProductName, {88, 16}},    {Box.Version, {88, 40}},
      {Box.Copyright, {8, 80}},       {Box.lblProductName, {154, 16}},
      {Box.lblVersion, {154, 40}},    {Box.lblCopyRight, {79, 80}},
      {Box.lblComment, {79, 101}},    {Box.CompanyName, {8, 123}},
      {Box.lblCompanyName, {79, 123}},
  };
  // A width at least the size hint means no label cuts its text; the right-edge check keeps each
  // label within the panel.
  for (const auto &[Label, Place] : Places) {
    SCOPED_TRACE(Label->objectName().toStdString());
    EXPECT_EQ(Label->parentWidget(), Box.InfoPanel);
    EXPECT_EQ(Label->pos(), Place);
    EXPECT_GE(Label->width(), Label->sizeHint().width());
    EXPECT_LE(Label->geometry().right(), Box.InfoPanel->width());
  }
}

TEST(AboutBox, OkClosesWithResultOk) {
  TAboutBox Box;
  // open() shows the box without a nested event loop, so the click below runs on the test's own
  // stack.
  Box.open();
  ASSERT_TRUE(Box.isVisible());
  Box.OKButton->click();
  EXPECT_FALSE(Box.isVisible());
  EXPECT_EQ(Box.result(), QDialog::Accepted);
}

// ShowAboutBox returns only after its modal loop ends, so OK must be pressed from a timer that
// fires inside that loop.
TEST(AboutBox, ShowAboutBoxReturnsAfterOkAndDestroysTheBox) {
  QWidget Owner;
  bool Seen = false;
  // Press OK once the modal box is up; retried, as a loaded machine may
  // take a while to show it.
  QTimer Presser;
  QObject::connect(&Presser, &QTimer::timeout, [&] {
    if (auto *Box = qobject_cast<TAboutBox *>(QApplication::activeModalWidget())) {
      // Seen is set only when the modal box found is parented to Owner, so a box shown elsewhere
      // leaves the test failing.
      Seen = Box->parentWidget() == &Owner && Box->isModal();
      Box->OKButton->click();
    }
  });
  Presser.start(10);
  ShowAboutBox(&Owner);
  // Stopped at once so that no tick fires in a later test's modal loop.
  Presser.stop();
  EXPECT_TRUE(Seen);
  // No box is left among the owner's children once the call returns.
  EXPECT_TRUE(Owner.findChildren<TAboutBox *>().isEmpty());
}

} // namespace

/*
 * Builds a fixed 360 × 210 dialog in which a framed panel holds the program's icon, caption labels
 * on the left and value labels beside them, all at fixed pixel positions. The constructor creates
 * every control first and then calls FormCreate, which fills the value labels from the running
 * executable's version strings and resizes each one to its text. ShowAboutBox keeps the dialog on
 * the stack and runs it modally, so the dialog and all its child controls are destroyed when it
 * closes.
 */
#include "app/About.h"

#include "base/VersionInfo.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

const QColor FormColor(0xFF, 0xFB, 0xF0);
const QColor TextColor(0x2B, 0x5F, 0x93);

// A label at (Left, Top) that sizes itself to its plain text.
QLabel *MakeLabel(QWidget *Parent, const char *Name, int Left, int Top,
                  const QString &Text = {}) {
  // Parented to Parent, so Qt deletes the label together with it. adjustSize after setText fits
  // the width to the text; labels made without text stay tiny until they are filled and resized
  // again.
  auto *Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setTextFormat(Qt::PlainText);
  Label->move(Left, Top);
  Label->setText(Text);
  Label->adjustSize();
  return Label;
}

// The program's icon; a drawn compass rose when the application has none.
QPixmap ProgramIconPicture() {
  // A non-null application icon is used as a 32 × 32 pixmap; otherwise a substitute picture is
  // drawn below.
  const QIcon Icon = QApplication::windowIcon();
  if (!Icon.isNull())
    return Icon.pixmap(32, 32);
  // Draws a white disc with a ring in the text colour, a dark triangle from the top point (16, 5)
  // down to the centre line y = 16, and a pale triangle from the bottom point (16, 27) up to it.
  QPixmap Picture(32, 32);
  Picture.fill(FormColor);
  QPainter P(&Picture);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(TextColor, 2));
  P.setBrush(Qt::white);
  P.drawEllipse(QPointF(16, 16), 13, 13);
  P.setPen(Qt::NoPen);
  P.setBrush(TextColor);
  P.drawPolygon(QPolygonF({QPointF(16, 5), QPointF(20, 16), QPointF(12, 16)}));
  P.setBrush(QColor(0xB0, 0xC4, 0xD8));
  P.drawPolygon(QPolygonF({QPointF(16, 27), QPointF(20, 16), QPointF(12, 16)}));
  return Picture;
}

} // namespace

TAboutBox::TAboutBox(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(tr("Version Information"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  setFixedSize(360, 210);

  // The Window colour only shows on the dialog's own surface because setAutoFillBackground is on.
  QPalette Colors = palette();
  Colors.setColor(QPalette::Window, FormColor);
  Colors.setColor(QPalette::WindowText, TextColor);
  setPalette(Colors);
  setAutoFillBackground(true);
  QFont Font(QStringLiteral("メイリオ"));
  Font.setPixelSize(11);
  setFont(Font);

  InfoPanel = new QFrame(this);
  InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
  InfoPanel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  InfoPanel->setGeometry(8, 8, 344, 161);

  ProgramIcon = new QLabel(InfoPanel);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(20, 16, 32, 32);
  // Scaled contents stretch a pixmap smaller than 32 × 32 to fill the label.
  ProgramIcon->setScaledContents(true);
  ProgramIcon->setPixmap(ProgramIconPicture());

  ProductName = MakeLabel(InfoPanel, "ProductName", 88, 16, tr("Product name: "));
  Version = MakeLabel(InfoPanel, "Version", 88, 40, tr("Version"));
  Copyright = MakeLabel(InfoPanel, "Copyright", 8, 80, tr("Copyright"));
  Comments = MakeLabel(InfoPanel, "Comments", 8, 101, tr("Comments"));
  Comments->setWordWrap(true);
  // Captions sit at x = 8 and values at x = 79; a 65-pixel box ends at 73, so the caption stays
  // clear of its value.
  Comments->setFixedSize(65, 16);

  OKButton = new QPushButton(tr("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(140, 175, 75, 25);
  OKButton->setDefault(true);
  // Clicking OK accepts the dialog, which makes exec in ShowAboutBox return.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  // Value labels start out empty and are placed at x = 154 or 79, to the right of their captions.
  lblProductName = MakeLabel(InfoPanel, "lblProductName", 154, 16);
  lblVersion = MakeLabel(InfoPanel, "lblVersion", 154, 40);
  lblCopyRight = MakeLabel(InfoPanel, "lblCopyRight", 79, 80);
  lblComment = MakeLabel(InfoPanel, "lblComment", 79, 101);
  CompanyName = MakeLabel(InfoPanel, "CompanyName", 8, 123, tr("Author"));
  CompanyName->setWordWrap(true);
  lblCompanyName = MakeLabel(InfoPanel, "lblCompanyName", 79, 123);

  // This must run after every lbl* label above exists, because FormCreate writes into all five of
  // them.
  FormCreate();

  // Centred on the screen rather than on the owner; an explicit position
  // also keeps the dialog from re-centring itself when shown.
  if (const QScreen *Screen = Owner ? Owner->screen() : QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());
}

void TAboutBox::FormCreate() {
  const QString FileName = QCoreApplication::applicationFilePath();
  // Each key is looked up in the executable's own file. adjustSize is repeated because the new
  // text changes each label's width.
  const auto Fill = [&](QLabel *Label, int Key) {
    Label->setText(GetVersionInfo(FileName, Key));
    Label->adjustSize();
  };
  Fill(lblProductName, vkProductName);
  Fill(lblVersion, vkFileVersion);
  Fill(lblCopyRight, vkLegalCopyright);
  Fill(lblComment, vkComments);
  Fill(lblCompanyName, vkCompanyName);
}

void ShowAboutBox(QWidget *Owner) {
  // Lives on the stack: exec blocks until the dialog is accepted or rejected, and the dialog is
  // destroyed when the function returns.
  TAboutBox Box(Owner);
  Box.exec();
}

/*
 * Builds two dialogs: the station dialog, with a station page and a network page, and the dialog
 * that turns a rotator towards a typed place. The station dialog fills its controls from the given
 * settings. Settings() and Network() read them back, and Network() starts from the copy FNetwork
 * so that values the page does not show pass through unchanged. Its accept() shows the first
 * problem that Problem() finds and closes the dialog only when there is none. The turn-to dialog
 * calls the aimer FAim on every edit and on every change of path, and keeps the result in FAimed,
 * which holds either an aim or a message. FGo records which accept button closed the dialog.
 */
#include "app/StationDialogs.h"

#include "remote/WebPassword.h"

#include "base/UiServices.h"
#include "station/Locator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A coordinate field: empty, or a number from -Limit to Limit (a decimal
// comma is taken as a point).
std::optional<double> Coordinate(const QLineEdit *Edit, double Limit, bool *Ok) {
  // Ok is set to true before the empty check, so an empty field counts as valid and gives no
  // value.
  QString Text = Edit->text().trimmed();
  *Ok = true;
  if (Text.isEmpty())
    return std::nullopt;
  // Lets an operator type "52,5" and get 52.5.
  Text.replace(u',', u'.');
  const double Value = Text.toDouble(Ok);
  // The limit applies in both directions through fabs: with Limit 90, both 91 and -91 clear Ok,
  // while 90 itself passes.
  if (*Ok && std::fabs(Value) > Limit)
    *Ok = false;
  return *Ok ? std::optional<double>(Value) : std::nullopt;
}

// Ten significant digits: 52.123456789 is shown as "52.12345679". A missing value gives empty
// text, so the placeholder shows instead.
QString CoordinateText(std::optional<double> Value) {
  return Value ? QString::number(*Value, 'g', 10) : QString();
}

} // namespace

// --- Station
// ----------------------------------------------------------------------

TStationDialog::TStationDialog(const TStationSettings &Settings, const TNetworkSettings &Network,
                               const QStringList &RotatorTitles, QWidget *Parent)
    : QDialog(Parent) {
  setObjectName(QStringLiteral("StationDialog"));
  setWindowTitle(tr("Station"));
  auto *Form = new QFormLayout;
  // Creates a line edit owned by the dialog, gives it the object name, adds it to the form under
  // Caption and returns it so it can be stored in a member.
  const auto Field = [&](const char *Name, const QString &Caption, const QString &Text) {
    auto *Edit = new QLineEdit(Text, this);
    Edit->setObjectName(QLatin1String(Name));
    Form->addRow(Caption, Edit);
    return Edit;
  };
  edtCallsign = Field("edtCallsign", tr("&Callsign"), Settings.Callsign);
  edtLocator = Field("edtLocator", tr("&Locator"), Settings.Locator);
  edtLocator->setPlaceholderText(QStringLiteral("JO62qm"));
  edtLatitude =
      Field("edtLatitude", tr("L&atitude"), CoordinateText(Settings.Latitude));
  edtLatitude->setPlaceholderText(tr("degrees, north positive"));
  edtLongitude =
      Field("edtLongitude", tr("L&ongitude"), CoordinateText(Settings.Longitude));
  edtLongitude->setPlaceholderText(tr("degrees, east positive"));
  // Built outside Field because it shares its form row with the Browse button.
  edtCountryFile = new QLineEdit(Settings.CountryFile, this);
  edtCountryFile->setObjectName(QStringLiteral("edtCountryFile"));
  edtCountryFile->setPlaceholderText(QStringLiteral("cty.dat"));
  auto *Browse = new QPushButton(tr("&Browse..."), this);
  connect(Browse, &QPushButton::clicked, this, [this] {
    // When the operator cancels the picker, no value comes back and the edit keeps its text. The
    // current text is passed as the starting point.
    if (const auto Picked = Ui().OpenFile(tr("Country File"),
                                          tr("Country file (*.dat);;All files (*)"),
                                          edtCountryFile->text()))
      edtCountryFile->setText(*Picked);
  });
  auto *CountryRow = new QHBoxLayout;
  CountryRow->addWidget(edtCountryFile, 1);
  CountryRow->addWidget(Browse);
  auto *CountryLabel = new QLabel(tr("Country &file"), this);
  // The buddy makes the "&file" mnemonic move focus to the edit.
  CountryLabel->setBuddy(edtCountryFile);
  Form->addRow(CountryLabel, CountryRow);

  auto *Note = new QLabel(tr("The locator is used when it is given; otherwise the "
                                         "latitude and longitude."),
                          this);
  Note->setWordWrap(true);
  // Stays empty until accept() finds a problem.
  lblProblem = new QLabel(this);
  lblProblem->setObjectName(QStringLiteral("lblProblem"));
  lblProblem->setStyleSheet(QStringLiteral("color: #b00020"));
  lblProblem->setWordWrap(true);
  auto *Box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // QDialog::accept is virtual, so OK runs TStationDialog::accept below with its checks.
  connect(Box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Box, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *StationPage = new QWidget(this);
  auto *StationLayout = new QVBoxLayout(StationPage);
  StationLayout->addLayout(Form);
  StationLayout->addWidget(Note);
  StationLayout->addStretch();
  auto *Pages = new QTabWidget(this);
  Pages->addTab(StationPage, tr("Station"));
  Pages->addTab(MakeNetworkPage(Network, RotatorTitles), tr("Network"));

  auto *Layout = new QVBoxLayout(this);
  Layout->addWidget(Pages);
  Layout->addWidget(lblProblem);
  Layout->addWidget(Box);
  setMinimumWidth(460);
}

QWidget *TStationDialog::MakeNetworkPage(const TNetworkSettings &Network,
                                         const QStringList &RotatorTitles) {
  auto *Page = new QWidget(this);
  // QSpinBox clamps a stored port outside 0 to 65535 into that range.
  const auto Port = [Page](const char *Name, int Value) {
    auto *Spin = new QSpinBox(Page);
    Spin->setObjectName(QLatin1String(Name));
    Spin->setRange(0, 65535);
    Spin->setValue(Value);
    return Spin;
  };
  const auto Check = [Page](const char *Name, const QString &Caption, bool Value) {
    auto *Box = new QCheckBox(Caption, Page);
    Box->setObjectName(QLatin1String(Name));
    Box->setChecked(Value);
    return Box;
  };
  const auto Edit = [Page](const char *Name, const QString &Value) {
    auto *Line = new QLineEdit(Value, Page);
    Line->setObjectName(QLatin1String(Name));
    return Line;
  };
  chkRotctld =
      Check("chkRotctld", tr("rotctld &servers (rotator i on the base port + 2 i)"),
            Network.RotctldEnable);
  edtRotctldAddress = Edit("edtRotctldAddress", Network.RotctldAddress);
  spnRotctldPort = Port("spnRotctldPort", Network.RotctldPort);
  chkPst = Check("chkPst", tr("&PstRotator messages (UDP)"), Network.PstEnable);
  spnPstPort = Port("spnPstPort", Network.PstPort);
  cmbPstRotator = new QComboBox(Page);
  cmbPstRotator->setObjectName(QStringLiteral("cmbPstRotator"));
  cmbPstRotator->addItem(tr("The current rotator"));
  cmbPstRotator->addItems(RotatorTitles);
  // Entry 0 stands for PstRotator -1 (the current rotator), and rotator i sits at entry i + 1. The
  // clamp keeps stale values in range: PstRotator 5 with 3 titles selects entry 3, and -4 selects
  // entry 0.
  cmbPstRotator->setCurrentIndex(
      std::clamp(Network.PstRotator + 1, 0, static_cast<int>(RotatorTitles.size())));
  chkN1mm = Check("chkN1mm", tr("&N1MM rotor messages (UDP)"), Network.N1mmEnable);
  spnN1mmPort = Port("spnN1mmPort", Network.N1mmPort);
  spnN1mmStatusPort = Port("spnN1mmStatusPort", Network.N1mmStatusPort);
  edtUdpAddress = Edit("edtUdpAddress", Network.UdpAddress);
  chkRigctld =
      Check("chkRigctld", tr("Band following from &rigctld"), Network.RigctldEnable);
  edtRigctldHost = Edit("edtRigctldHost", Network.RigctldHost);
  spnRigctldPort = Port("spnRigctldPort", Network.RigctldPort);
  // Network() starts from this copy, and Problem() reads the stored password from it.
  FNetwork = Network;
  chkWeb = Check("chkWeb", tr("&Web page (a browser on a phone or another computer)"),
                 Network.WebEnable);
  edtWebAddress = Edit("edtWebAddress", Network.WebAddress);
  spnWebPort = Port("spnWebPort", Network.WebPort);
  // The stored password is never shown. The edit starts empty, and its placeholder only says
  // whether one is set.
  edtWebPassword = Edit("edtWebPassword", QString());
  edtWebPassword->setEchoMode(QLineEdit::Password);
  edtWebPassword->setPlaceholderText(Network.WebPassword.isEmpty()
                                         ? tr("none set")
                                         : tr("set; type a new one to change it"));
  chkWebNoPassword = Check("chkWebNoPassword", tr("Remove the password"), false);
  // Removing is only offered when a password is stored.
  chkWebNoPassword->setEnabled(!Network.WebPassword.isEmpty());
  edtWebCertificate = Edit("edtWebCertificate", Network.WebCertificate);
  edtWebKey = Edit("edtWebKey", Network.WebKey);

  auto *Form = new QFormLayout(Page);
  Form->addRow(chkRotctld);
  Form->addRow(tr("Address"), edtRotctldAddress);
  Form->addRow(tr("Base port"), spnRotctldPort);
  Form->addRow(chkPst);
  Form->addRow(tr("Port"), spnPstPort);
  Form->addRow(tr("Steers"), cmbPstRotator);
  Form->addRow(chkN1mm);
  Form->addRow(tr("Port"), spnN1mmPort);
  Form->addRow(tr("Headings to port"), spnN1mmStatusPort);
  Form->addRow(tr("UDP address"), edtUdpAddress);
  Form->addRow(chkRigctld);
  Form->addRow(tr("Host"), edtRigctldHost);
  Form->addRow(tr("Port"), spnRigctldPort);
  Form->addRow(chkWeb);
  Form->addRow(tr("Address"), edtWebAddress);
  Form->addRow(tr("Port"), spnWebPort);
  Form->addRow(tr("Password"), edtWebPassword);
  Form->addRow(chkWebNoPassword);
  Form->addRow(tr("HTTPS certificate"), edtWebCertificate);
  Form->addRow(tr("HTTPS key"), edtWebKey);
  auto *Note = new QLabel(tr("Servers listen on the loopback address (127.0.0.1) "
                                         "unless another is given."),
                          Page);
  Note->setWordWrap(true);
  Form->addRow(Note);
  return Page;
}

// Builds its result on FNetwork, so fields that the page does not show keep their values.
TNetworkSettings TStationDialog::Network() const {
  TNetworkSettings N = FNetwork;
  N.RotctldEnable = chkRotctld->isChecked();
  N.RotctldAddress = edtRotctldAddress->text().trimmed();
  N.RotctldPort = spnRotctldPort->value();
  N.PstEnable = chkPst->isChecked();
  N.PstPort = spnPstPort->value();
  // Reverses the constructor's mapping: entry 0 gives -1.
  N.PstRotator = cmbPstRotator->currentIndex() - 1;
  N.N1mmEnable = chkN1mm->isChecked();
  N.N1mmPort = spnN1mmPort->value();
  N.N1mmStatusPort = spnN1mmStatusPort->value();
  N.UdpAddress = edtUdpAddress->text().trimmed();
  N.RigctldEnable = chkRigctld->isChecked();
  N.RigctldHost = edtRigctldHost->text().trimmed();
  N.RigctldPort = spnRigctldPort->value();
  N.WebEnable = chkWeb->isChecked();
  N.WebAddress = edtWebAddress->text().trimmed();
  N.WebPort = spnWebPort->value();
  // Only the hash of a new password is kept.
  if (chkWebNoPassword->isChecked())
    N.WebPassword.clear();
  else if (!edtWebPassword->text().isEmpty())
    N.WebPassword = HashWebPassword(edtWebPassword->text());
  N.WebCertificate = edtWebCertificate->text().trimmed();
  N.WebKey = edtWebKey->text().trimmed();
  return N;
}

// Runs the checks in this order and returns the first failure's message. Empty text means every
// check passed.
QString TStationDialog::Problem() const {
  QString Error;
  // A locator is checked only when one is typed. LocatorToLatLon supplies the message.
  if (!edtLocator->text().trimmed().isEmpty() && !LocatorToLatLon(edtLocator->text(), &Error))
    return Error;
  bool Ok = true;
  // Ok can be reused here because Coordinate sets it to true again on every call.
  Coordinate(edtLatitude, 90, &Ok);
  if (!Ok)
    return tr("The latitude is a number of degrees from -90 to 90");
  Coordinate(edtLongitude, 180, &Ok);
  if (!Ok)
    return tr("The longitude is a number of degrees from -180 to 180");
  // Each address must be "localhost" in any letter case, or text that QHostAddress parses. Any
  // other host name is refused.
  for (const QLineEdit *Address : {edtRotctldAddress, edtUdpAddress, edtWebAddress}) {
    const QString Text = Address->text().trimmed();
    if (Text.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0 &&
        QHostAddress(Text).isNull())
      return tr("\"%1\" is not an IP address").arg(Text);
  }
  // Checked whether or not band following is ticked.
  if (edtRigctldHost->text().trimmed().isEmpty())
    return tr("rigctld needs a host");
  // With removal ticked, only a newly typed password counts. Otherwise a stored or a newly typed
  // one counts. Example: stored password, removal ticked, edit empty gives false.
  const bool Password = chkWebNoPassword->isChecked()
                            ? !edtWebPassword->text().isEmpty()
                            : !FNetwork.WebPassword.isEmpty() || !edtWebPassword->text().isEmpty();
  // QHostAddress does not resolve names, so "localhost" is mapped to the loopback address by hand.
  const QHostAddress WebAddress = edtWebAddress->text().trimmed().compare(
                                      QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
                                      ? QHostAddress(QHostAddress::LocalHost)
                                      : QHostAddress(edtWebAddress->text().trimmed());
  if (chkWeb->isChecked() && !WebAddress.isLoopback() && !Password)
    return tr("The web page is served beyond this computer only with a password");
  // The comparison is true when exactly one of the two fields is empty, so both or neither must be
  // given.
  if (edtWebCertificate->text().trimmed().isEmpty() != edtWebKey->text().trimmed().isEmpty())
    return tr("HTTPS needs both a certificate and a key file");
  return {};
}

// The coordinates' Ok is not checked again here: accept() has already refused invalid text, and an
// invalid coordinate would come back as no value.
TStationSettings TStationDialog::Settings() const {
  TStationSettings S;
  bool Ok = true;
  // The callsign is stored in upper case: "dl1abc" becomes "DL1ABC".
  S.Callsign = edtCallsign->text().trimmed().toUpper();
  S.Locator = edtLocator->text().trimmed();
  S.Latitude = Coordinate(edtLatitude, 90, &Ok);
  S.Longitude = Coordinate(edtLongitude, 180, &Ok);
  S.CountryFile = edtCountryFile->text().trimmed();
  return S;
}

// The label is set on every try, so a problem that has been fixed disappears from it.
void TStationDialog::accept() {
  const QString Text = Problem();
  lblProblem->setText(Text);
  if (Text.isEmpty())
    QDialog::accept();
}

// --- Turn to
// ----------------------------------------------------------------------

TTurnToDialog::TTurnToDialog(const QString &RotatorTitle, TAimer Aim, QWidget *Parent)
    : QDialog(Parent), FAim(std::move(Aim)), FAimed(QString()) {
  setObjectName(QStringLiteral("TurnToDialog"));
  setWindowTitle(tr("Turn %1 to").arg(RotatorTitle));
  edtPlace = new QLineEdit(this);
  edtPlace->setObjectName(QStringLiteral("edtPlace"));
  edtPlace->setPlaceholderText(tr("locator, \"lat lon\" or callsign"));
  lblResult = new QLabel(this);
  lblResult->setObjectName(QStringLiteral("lblResult"));
  lblResult->setWordWrap(true);
  // Reserves room for three lines, so the dialog does not jump as results of different lengths
  // appear.
  lblResult->setMinimumHeight(3 * fontMetrics().height());
  rbShort = new QRadioButton(tr("&Short path"), this);
  rbLong = new QRadioButton(tr("&Long path"), this);
  rbShort->setChecked(true);
  auto *Paths = new QButtonGroup(this);
  Paths->addButton(rbShort);
  Paths->addButton(rbLong);

  // Both action buttons take AcceptRole, so Update() can enable them together. FGo tells them
  // apart after exec().
  Buttons = new QDialogButtonBox(this);
  QPushButton *SetPreset =
      Buttons->addButton(tr("Set &preset"), QDialogButtonBox::AcceptRole);
  SetPreset->setObjectName(QStringLiteral("btnSetPreset"));
  QPushButton *GoButton = Buttons->addButton(tr("&Go"), QDialogButtonBox::AcceptRole);
  GoButton->setObjectName(QStringLiteral("btnGo"));
  Buttons->addButton(QDialogButtonBox::Cancel);
  // Pressing Enter sets the preset rather than turning the rotator.
  SetPreset->setDefault(true);
  // FGo is set before accept(), so the caller can read it once exec() returns.
  connect(SetPreset, &QPushButton::clicked, this, [this] {
    FGo = false;
    accept();
  });
  connect(GoButton, &QPushButton::clicked, this, [this] {
    FGo = true;
    accept();
  });
  // The box's accepted signal is left unconnected because each accept button already calls
  // accept() itself.
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *Layout = new QVBoxLayout(this);
  auto *PlaceLabel = new QLabel(tr("&Place:"), this);
  PlaceLabel->setBuddy(edtPlace);
  Layout->addWidget(PlaceLabel);
  Layout->addWidget(edtPlace);
  Layout->addWidget(lblResult);
  auto *PathRow = new QHBoxLayout;
  PathRow->addWidget(rbShort);
  PathRow->addWidget(rbLong);
  PathRow->addStretch();
  Layout->addLayout(PathRow);
  Layout->addWidget(Buttons);
  setMinimumWidth(380);

  // Every edit re-aims through FAim. A single toggled signal covers both radio buttons, because
  // they share one exclusive group.
  connect(edtPlace, &QLineEdit::textChanged, this, [this] { Update(); });
  connect(rbLong, &QRadioButton::toggled, this, [this] { Update(); });
  // Runs once at start, so with an empty place the label is blank and both accept buttons start
  // disabled.
  Update();
}

bool TTurnToDialog::LongPath() const { return rbLong->isChecked(); }

// Returns 0 when no place is aimed at. Otherwise it returns the bearing of the chosen path.
double TTurnToDialog::Azimuth() const {
  const auto *Aim = std::get_if<TStation::TAim>(&FAimed);
  if (!Aim)
    return 0;
  return LongPath() ? Aim->Bearing.LongPath : Aim->Bearing.ShortPath;
}

void TTurnToDialog::Update() {
  const bool Typed = !edtPlace->text().trimmed().isEmpty();
  // Empty text skips the aimer and stores an empty message. Otherwise FAim returns either an aim
  // or a message explaining the failure.
  FAimed = Typed ? FAim(edtPlace->text()) : std::variant<TStation::TAim, QString>(QString());
  const auto *Aim = std::get_if<TStation::TAim>(&FAimed);
  // Bearings are shown with one decimal and the distance is rounded: a short path of 45.25° shows
  // as "45.3°", and 1234.6 km shows as "1235 km".
  if (Aim)
    lblResult->setText(tr("%1\nShort path %2°, long path %3°, %4 km")
                           .arg(Aim->Place.Description)
                           .arg(Aim->Bearing.ShortPath, 0, 'f', 1)
                           .arg(Aim->Bearing.LongPath, 0, 'f', 1)
                           .arg(std::lround(Aim->Bearing.DistanceKm)));
  else
    lblResult->setText(std::get<QString>(FAimed));
  // Only the two accept-role buttons depend on a valid aim; Cancel has RejectRole and stays
  // enabled.
  for (QAbstractButton *Button : Buttons->buttons())
    if (Buttons->buttonRole(Button) == QDialogButtonBox::AcceptRole)
      Button->setEnabled(Aim != nullptr);
}

/*
 * Builds an options dialog with two tabs: one edits a single rotator's settings and its serial
 * port, the other edits a control table in a grid. SetSettings stores the whole record in FKept
 * and passes each field through a setter that fills both a member field and its control. Operator
 * edits update the same fields through the signal connections made in ConnectHandlers. Settings()
 * builds the record back from FKept plus those fields, so anything the dialog does not edit passes
 * through unchanged. The table tab loads its model from the named file in the constructor, shows
 * it through a sort proxy, and edits cells with a delegate that checks each value before storing
 * it.
 */
#include "app/Options.h"

#include "base/UiServices.h"
#include "serial/PortList.h"
#include "settings/ValueText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// The port list's first entries, and what FillPortList shows again whenever no serial port is
// found.
const QStringList DesignPorts = {QStringLiteral("Com1"), QStringLiteral("Com2"),
                                 QStringLiteral("Com3"), QStringLiteral("Com4"),
                                 QStringLiteral("Com5")};

// Accepts a text that fits Width, in the unit the table's text fields are
// measured in (CtrlTextWidth), and refuses typing beyond it. A stored text
// that is already wider stays editable while it gets narrower, so that it
// can be shortened; the table takes it once it fits.
class TByteWidthValidator : public QValidator {
public:
  // Stored: the text the editor starts with.
  TByteWidthValidator(int Width, const QString &Stored, QObject *Parent)
      : QValidator(Parent), FWidth(Width),
        FWiderSeen(std::max(Width, CtrlTextWidth(Stored)) + 1) {}
  // Only a text that gets narrower may stay wider than FWidth. Example: Width 10 and a stored text
  // of width 14 start FWiderSeen at 15. Validating 14 is Intermediate and lowers FWiderSeen to 14.
  // Typing to 15 is then Invalid, and deleting to 13 is Intermediate again. At 10 the text is
  // Acceptable and FWiderSeen goes back to 11, so the next wider character is refused.
  State validate(QString &Input, int &) const override {
    const int Width = CtrlTextWidth(Input);
    if (Width <= FWidth) {
      FWiderSeen = FWidth + 1;
      return Acceptable;
    }
    if (Width >= FWiderSeen)
      return Invalid;
    FWiderSeen = Width;
    return Intermediate;
  }

private:
  // The widest text accepted, in CtrlTextWidth units.
  int FWidth;
  // The narrowest width above Width the editor may hold now.
  mutable int FWiderSeen;
};

QPushButton *MakeButton(const char *Name, const QString &Caption, QWidget *Parent) {
  auto *Button = new QPushButton(Caption, Parent);
  Button->setObjectName(QLatin1String(Name));
  // Enter in an edit or a grid cell must not press a button.
  Button->setAutoDefault(false);
  Button->setDefault(false);
  return Button;
}

QLineEdit *MakeEdit(const char *Name, QWidget *Parent) {
  auto *Edit = new QLineEdit(Parent);
  Edit->setObjectName(QLatin1String(Name));
  return Edit;
}

QCheckBox *MakeCheckBox(const char *Name, const QString &Caption, QWidget *Parent) {
  auto *Box = new QCheckBox(Caption, Parent);
  Box->setObjectName(QLatin1String(Name));
  return Box;
}

// A drop-down list without free text entry.
QComboBox *MakeList(const char *Name, const QStringList &Entries, QWidget *Parent) {
  auto *List = new QComboBox(Parent);
  List->setObjectName(QLatin1String(Name));
  List->setEditable(false);
  List->addItems(Entries);
  // No entry is shown until a setter or the operator picks one; the setters leave it at -1 for a
  // value the list does not offer.
  List->setCurrentIndex(-1);
  return List;
}

QLabel *MakeLabel(const QString &Caption, QWidget *Buddy) {
  // The label is created under the control's parent, so Buddy must already have one; setBuddy lets
  // the label's shortcut move focus to the control.
  auto *Label = new QLabel(Caption, Buddy->parentWidget());
  Label->setBuddy(Buddy);
  return Label;
}

// The first entry that equals Text exactly; -1 when none does.
int FindEntry(const QComboBox *List, const QString &Text) {
  // The comparison is case-sensitive; SelectByText upper-cases the value before looking it up.
  for (int I = 0; I < List->count(); ++I)
    if (List->itemText(I) == Text)
      return I;
  return -1;
}

} // namespace

// Editors of the grid's cells: a line edit that takes only what can make a
// number in the number columns and no more bytes than the field's width in
// the text columns. A value the table refuses is reported and the cell keeps
// its value.
class TCtrlCellDelegate : public QStyledItemDelegate {
public:
  // Table is the source model that checks values; View is the proxy the grid shows. Indexes from
  // the grid belong to View and are mapped through it before any check.
  TCtrlCellDelegate(TCtrlTableModel *Table, TCtrlTableSortModel *View, QObject *Parent)
      : QStyledItemDelegate(Parent), FTable(Table), FView(View) {}

  QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &,
                        const QModelIndex &Index) const override {
    auto *Editor = new QLineEdit(Parent);
    Editor->setFrame(false);
    // The proxy's column number is cast straight to TCtrlField, so the columns follow the field
    // order.
    const TCtrlFieldInfo &Info = CtrlFieldInfo(static_cast<TCtrlField>(Index.column()));
    switch (Info.Kind) {
    case TCtrlFieldKind::Float:
      // Every part of the pattern is optional, so partial entries such as "-", "3." or "1e-" pass
      // while typing. Whether the final text makes a number is left to CheckValue in setModelData.
      Editor->setValidator(new QRegularExpressionValidator(
          QRegularExpression(QStringLiteral("-?[0-9]*(\\.[0-9]*)?([eE][-+]?[0-9]*)?")), Editor));
      break;
    case TCtrlFieldKind::Integer:
      Editor->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), Editor));
      break;
    case TCtrlFieldKind::Text:
      // The validator gets the cell's stored text, so a stored value that is too wide can still be
      // shortened.
      Editor->setValidator(
          new TByteWidthValidator(Info.Width, Index.data(Qt::EditRole).toString(), Editor));
      break;
    }
    // The editor takes the cell's alignment, so numbers stay where they were shown.
    const QVariant Align = Index.data(Qt::TextAlignmentRole);
    if (Align.isValid())
      Editor->setAlignment(Qt::Alignment(Align.toInt()));
    // Remembers the editor most recently opened, for Finish.
    FEditor = Editor;
    return Editor;
  }

  void setEditorData(QWidget *Editor, const QModelIndex &Index) const override {
    static_cast<QLineEdit *>(Editor)->setText(Index.data(Qt::EditRole).toString());
  }

  void setModelData(QWidget *Editor, QAbstractItemModel *Model,
                    const QModelIndex &Index) const override {
    // CheckValue works on the source model, so the proxy index is mapped first. The write itself
    // goes through the proxy Model that the grid passed in.
    const QString Text = static_cast<QLineEdit *>(Editor)->text();
    const QString Reason = FTable->CheckValue(FView->mapToSource(Index), Text);
    if (!Reason.isEmpty()) {
      Ui().ShowError(Reason);
      return;
    }
    Model->setData(Index, Text, Qt::EditRole);
  }

  // Forgets the editor as it goes, so a later Finish does not close it again.
  void destroyEditor(QWidget *Editor, const QModelIndex &Index) const override {
    if (FEditor == Editor)
      FEditor = nullptr;
    QStyledItemDelegate::destroyEditor(Editor, Index);
  }

  // Closes the open editor, storing its text first when Commit is set.
  void Finish(bool Commit) {
    if (!FEditor)
      return;
    QWidget *Editor = FEditor;
    // Cleared before the signals go out: destroyEditor, reached through closeEditor, then finds
    // nothing to reset, and a second Finish returns at once.
    FEditor = nullptr;
    // commitData runs setModelData, so a refused value is reported, and closeEditor still closes
    // the editor.
    if (Commit)
      emit commitData(Editor);
    emit closeEditor(Editor, QAbstractItemDelegate::NoHint);
  }

private:
  TCtrlTableModel *FTable;
  TCtrlTableSortModel *FView;
  // Mutable because the const overrides createEditor and destroyEditor set it. QPointer turns null
  // if the editor is deleted by other means.
  mutable QPointer<QWidget> FEditor;
};

// --- Building the dialog ------------------------------------------------------------

TOptions::TOptions(const QString &CtlTableName, QWidget *Parent)
    : QDialog(Parent), FCtlTableName(CtlTableName) {
  setObjectName(QStringLiteral("Options"));
  setWindowTitle(tr("Options"));
  // Fixed dialog border without caption-bar buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  OptionsPages = new QTabWidget(this);
  OptionsPages->setObjectName(QStringLiteral("OptionsPages"));
  RotatorPage = new QWidget;
  RotatorPage->setObjectName(QStringLiteral("RotatorPage"));
  TablePage = new QWidget;
  TablePage->setObjectName(QStringLiteral("TablePage"));
  OptionsPages->addTab(RotatorPage, tr("Rotator"));
  OptionsPages->addTab(TablePage, tr("Table"));
  auto *Layout = new QVBoxLayout(this);
  Layout->addWidget(OptionsPages);
  // The dialog takes its layout's size and cannot be resized.
  Layout->setSizeConstraint(QLayout::SetFixedSize);

  // The tabs must exist before ConnectHandlers connects to their controls, and CtrlTableData,
  // created in BuildTableTab, must exist before Load.
  BuildRotatorTab();
  BuildTableTab();
  ConnectHandlers();

  // When loading fails, the message stays in FTableProblem. btnApplyClick skips Save while it is
  // set, so a table that could not be read is not written over. The grid's tooltip gives the
  // reason.
  try {
    CtrlTableData->Load(FCtlTableName);
  } catch (const std::exception &E) {
    FTableProblem = QString::fromUtf8(E.what());
    for (QWidget *Control : {static_cast<QWidget *>(CtrlTableGrid), static_cast<QWidget *>(btnAdd),
                             static_cast<QWidget *>(btnDelete)})
      Control->setEnabled(false);
    CtrlTableGrid->setToolTip(FTableProblem);
  }
  // The first row is made current, so Delete and keyboard editing have a row to work on.
  if (CtrlTableSorted->rowCount() > 0)
    CtrlTableGrid->setCurrentIndex(CtrlTableSorted->index(0, 0));
  ReadPortList();
}

TOptions::~TOptions() = default;

void TOptions::BuildRotatorTab() {
  QWidget *Tab = RotatorPage;

  edtTitle = MakeEdit("edtTitle", Tab);
  edtMapFileName = MakeEdit("edtMapFileName", Tab);
  edtMapFileName->setMinimumWidth(220);
  btnFileSelect = MakeButton("btnFileSelect", tr("..."), Tab);
  // The button is as wide as its caption plus 16 pixels.
  btnFileSelect->setFixedWidth(btnFileSelect->fontMetrics().horizontalAdvance(
                                   tr("...")) + 16);
  btnCancel = MakeButton("btnCancel", tr("Cancel"), Tab);
  btnApply = MakeButton("btnApply", tr("Apply"), Tab);

  auto *Top = new QHBoxLayout;
  Top->addWidget(MakeLabel(tr("Title"), edtTitle));
  Top->addWidget(edtTitle);
  Top->addSpacing(8);
  Top->addWidget(MakeLabel(tr("Map file"), edtMapFileName));
  // Stretch factor 1 gives the map field the spare width.
  Top->addWidget(edtMapFileName, 1);
  Top->addWidget(btnFileSelect);
  Top->addSpacing(8);
  Top->addWidget(btnCancel);
  Top->addWidget(btnApply);

  cbxEnable = MakeCheckBox("cbxEnable", tr("Enable"), Tab);
  cbxAutoActive = MakeCheckBox("cbxAutoActive", tr("Automatic Open on Startup"), Tab);
  auto *Flags = new QHBoxLayout;
  Flags->addWidget(cbxEnable);
  Flags->addSpacing(16);
  Flags->addWidget(cbxAutoActive);
  Flags->addStretch(1);

  auto *RotatorBox = new QGroupBox(tr("Rotator"), Tab);
  RotatorBox->setObjectName(QStringLiteral("RotatorBox"));
  // The entries are upper case, so a stored model matches whatever its case, because SelectByText
  // upper-cases it first.
  cmbModel = MakeList("cmbModel",
                      {QStringLiteral("GS-232A"), QStringLiteral("GS-232B"),
                       QStringLiteral("KELVANE")},
                      RotatorBox);
  // This list and cmbAzimuthAngle are set and read by index (their setters and activated
  // handlers), so the order of their entries carries the stored value.
  cmbCenterPosition =
      MakeList("cmbCenterPosition", {tr("North"), tr("South")}, RotatorBox);
  cmbAzimuthAngle =
      MakeList("cmbAzimuthAngle", {QStringLiteral("360°"), QStringLiteral("450°")}, RotatorBox);
  // Entry i stands for speed i+1: "High", at index 3, is stored as "4", and SetRotationSpeed
  // selects Speed-1.
  cmbRotationSpeed = MakeList("cmbRotationSpeed",
                              {tr("Low"), tr("Middle1"),
                               tr("Middle2"), tr("High")},
                              RotatorBox);
  edtHomePosition = MakeEdit("edtHomePosition", RotatorBox);
  edtHomePosition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  btnGetHome = MakeButton("btnGetHome", tr("Get Home"), RotatorBox);
  btnGetHome->setToolTip(tr("Set Home position to Current position"));
  cbxReturnHome =
      MakeCheckBox("cbxReturnHome", tr("Return Home Position on Close"), RotatorBox);
  edtOffsetAngle = MakeEdit("edtOffsetAngle", RotatorBox);
  edtOffsetAngle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edtCommandB = MakeEdit("edtCommandB", RotatorBox);
  edtCommandA = MakeEdit("edtCommandA", RotatorBox);
  // The handler stores the number the entry shows, parsed from its text.
  cmbRelaysCount = MakeList(
      "cmbRelaysCount", {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("8")},
      RotatorBox);

  auto *RotatorGrid = new QGridLayout;
  int Row = 0;
  // Puts the label in column 0, the control in column 1 and an optional extra in column 2, then
  // advances Row, which is captured by reference.
  auto AddRow = [&](const QString &Caption, QWidget *Control, QWidget *Extra = nullptr) {
    RotatorGrid->addWidget(MakeLabel(Caption, Control), Row, 0);
    RotatorGrid->addWidget(Control, Row, 1);
    if (Extra)
      RotatorGrid->addWidget(Extra, Row, 2);
    ++Row;
  };
  AddRow(tr("Model"), cmbModel);
  AddRow(tr("Center Position"), cmbCenterPosition);
  AddRow(tr("Azimuth Angle"), cmbAzimuthAngle);
  AddRow(tr("Rotation Speed"), cmbRotationSpeed);
  AddRow(tr("Home Position"), edtHomePosition, btnGetHome);
  // A row without a label: the box spans columns 1 and 2, and Row is advanced here by hand.
  RotatorGrid->addWidget(cbxReturnHome, Row++, 1, 1, 2);
  AddRow(tr("Offset Angle"), edtOffsetAngle);
  AddRow(tr("Command on before"), edtCommandB);
  AddRow(tr("Command on after"), edtCommandA);
  AddRow(tr("Relays Count"), cmbRelaysCount);

  // Elevation and tracking, below the azimuth's rows in the same style.
  cbxElevation = MakeCheckBox("cbxElevation", tr("Elevation axis"), RotatorBox);
  cmbMaxElevation = MakeList("cmbMaxElevation", {QStringLiteral("90°"), QStringLiteral("180°")},
                             RotatorBox);
  // QIntValidator still lets intermediate text such as an empty field through, so the Number
  // handlers in ConnectHandlers decide what an empty field means.
  const auto MakeNumber = [&](const char *Name, int Low, int High) {
    QLineEdit *Edit = MakeEdit(Name, RotatorBox);
    Edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit->setValidator(new QIntValidator(Low, High, Edit));
    return Edit;
  };
  edtElOffset = MakeNumber("edtElOffset", -180, 180);
  edtElHome = MakeNumber("edtElHome", 0, 180);
  edtDeadBand = MakeNumber("edtDeadBand", 0, 90);
  edtMinInterval = MakeNumber("edtMinInterval", 0, 60000);
  RotatorGrid->addWidget(cbxElevation, Row++, 1, 1, 2);
  AddRow(tr("Max Elevation"), cmbMaxElevation);
  AddRow(tr("Elevation Offset"), edtElOffset);
  AddRow(tr("Elevation Home"), edtElHome);
  AddRow(tr("Dead Band (°)"), edtDeadBand);
  AddRow(tr("Min Interval (ms)"), edtMinInterval);
  // The stretch below the last row keeps the rows packed at the top.
  RotatorGrid->setRowStretch(Row, 1);

  auto *PortBox = new QGroupBox(tr(" Com Port "), RotatorBox);
  PortBox->setObjectName(QStringLiteral("PortBox"));
  cmbPort = MakeList("cmbPort", DesignPorts, PortBox);
  // Any device path may be typed (the emulator's pseudo-terminal, a link of
  // one's own); the list offers the ports found. Long stable names do not
  // widen the dialog: the field keeps its width and shows the whole name in
  // its tooltip, the open list is as wide as its longest name.
  cmbPort->setEditable(true);
  cmbPort->setInsertPolicy(QComboBox::NoInsert);
  cmbPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbPort->setMinimumContentsLength(18);
  cmbBaudRate = MakeList("cmbBaudRate",
                         {QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"),
                          QStringLiteral("38400")},
                         PortBox);
  cmbDataBits = MakeList(
      "cmbDataBits",
      {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
      PortBox);
  cmbParity = MakeList("cmbParity",
                       {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN"),
                        QString(), QString()},
                       PortBox);
  cmbStopBits = MakeList(
      "cmbStopBits", {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, PortBox);
  cmbFlowControl = MakeList("cmbFlowControl",
                            {QStringLiteral("HARDWARE"), QStringLiteral("SOFTWARE"),
                             QStringLiteral("NONE"), QStringLiteral("CUSTOM")},
                            PortBox);
  // One label and list per row, in the order of the pairs.
  auto *PortGrid = new QGridLayout(PortBox);
  int PortRow = 0;
  for (const auto &[Caption, List] :
       {std::pair{tr("Port"), cmbPort}, std::pair{tr("Baud Rate"), cmbBaudRate},
        std::pair{tr("Data Bits"), cmbDataBits},
        std::pair{tr("Parity"), cmbParity},
        std::pair{tr("Stop Bits"), cmbStopBits},
        std::pair{tr("Flow Control"), cmbFlowControl}}) {
    PortGrid->addWidget(MakeLabel(Caption, List), PortRow, 0);
    PortGrid->addWidget(List, PortRow, 1);
    ++PortRow;
  }
  PortGrid->setRowStretch(PortRow, 1);

  auto *BoxLayout = new QHBoxLayout(RotatorBox);
  // The rotator grid takes the spare width; the port box keeps its own.
  BoxLayout->addLayout(RotatorGrid, 1);
  BoxLayout->addWidget(PortBox);

  auto *TabLayout = new QVBoxLayout(Tab);
  TabLayout->addLayout(Top);
  TabLayout->addLayout(Flags);
  TabLayout->addWidget(RotatorBox, 1);
}

void TOptions::BuildTableTab() {
  QWidget *Tab = TablePage;
  cbxCtrlTable = MakeCheckBox("cbxCtrlTable", tr("Enable"), Tab);
  btnAdd = MakeButton("btnAdd", tr("Add"), Tab);
  btnDelete = MakeButton("btnDelete", tr("Deleet"), Tab);
  btnCancel2 = MakeButton("btnCancel2", tr("Cancel"), Tab);
  btnApply2 = MakeButton("btnApply2", tr("Apply"), Tab);

  auto *Top = new QHBoxLayout;
  Top->addWidget(cbxCtrlTable);
  Top->addStretch(1);
  Top->addWidget(btnAdd);
  Top->addWidget(btnDelete);
  Top->addSpacing(16);
  Top->addWidget(btnCancel2);
  Top->addWidget(btnApply2);

  // Both models are owned by the dialog. Rows are added and removed in CtrlTableData, and grid
  // positions are mapped through CtrlTableSorted.
  CtrlTableData = new TCtrlTableModel(this);
  CtrlTableData->setObjectName(QStringLiteral("CtrlTableData"));
  CtrlTableSorted = new TCtrlTableSortModel(this);
  CtrlTableSorted->setObjectName(QStringLiteral("CtrlTableSorted"));
  CtrlTableSorted->setSourceModel(CtrlTableData);

  CtrlTableGrid = new QTableView(Tab);
  CtrlTableGrid->setObjectName(QStringLiteral("CtrlTableGrid"));
  CtrlTableGrid->setModel(CtrlTableSorted);
  FCellDelegate = new TCtrlCellDelegate(CtrlTableData, CtrlTableSorted, CtrlTableGrid);
  CtrlTableGrid->setItemDelegate(FCellDelegate);
  CtrlTableGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  CtrlTableGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // With AnyKeyPressed, typing on the current cell starts editing it.
  CtrlTableGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // The view does not sort and its header is not clickable, so rows appear in the order the proxy
  // gives.
  CtrlTableGrid->setSortingEnabled(false);
  CtrlTableGrid->horizontalHeader()->setSectionsClickable(false);
  // Rows are the font's height plus 6 pixels.
  CtrlTableGrid->verticalHeader()->setDefaultSectionSize(CtrlTableGrid->fontMetrics().height() + 6);
  // Row numbers would be those of the stored order, not of the sorted rows.
  CtrlTableGrid->verticalHeader()->hide();

  // Column widths in characters of the grid's font; the others keep the
  // default width.
  const int Digit = CtrlTableGrid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  const int Margin = 12;
  // Example: with a 7-pixel digit, the Rotator and Offset columns are 5*7+12 = 47 pixels wide and
  // the command columns 20*7+12 = 152.
  CtrlTableGrid->setColumnWidth(int(TCtrlField::Rotator), 5 * Digit + Margin);
  CtrlTableGrid->setColumnWidth(int(TCtrlField::Offset), 5 * Digit + Margin);
  CtrlTableGrid->setColumnWidth(int(TCtrlField::Command1), 20 * Digit + Margin);
  CtrlTableGrid->setColumnWidth(int(TCtrlField::Command2), 20 * Digit + Margin);

  auto *TabLayout = new QVBoxLayout(Tab);
  TabLayout->addLayout(Top);
  TabLayout->addWidget(CtrlTableGrid, 1);
}

void TOptions::ConnectHandlers() {
  // Operator input goes back into the properties as it happens.
  auto Text = [this](QLineEdit *Edit, QString &Field) {
    // textEdited fires only for the operator's edits, not for setText, so the setters do not write
    // back through here. The text is stored untrimmed; the setters trim. Field is a member, so the
    // reference lives as long as the connection, which is tied to this.
    connect(Edit, &QLineEdit::textEdited, this, [&Field](const QString &Value) { Field = Value; });
  };
  Text(edtTitle, FTitle);
  Text(edtMapFileName, FMapFileName);
  Text(edtCommandB, FCommandB);
  Text(edtCommandA, FCommandA);
  // These handlers parse with TextToInteger, which can throw, so they run inside Guarded.
  connect(edtHomePosition, &QLineEdit::textEdited, this,
          [this] { Guarded([this] { edtHomePositionChange(); }); });
  connect(edtOffsetAngle, &QLineEdit::textEdited, this,
          [this] { Guarded([this] { edtOffsetAngleChange(); }); });

  auto Tick = [this](QCheckBox *Box, bool &Field) {
    // clicked, unlike toggled, is not emitted by setChecked, so the setters do not loop back here.
    connect(Box, &QCheckBox::clicked, this, [&Field](bool Checked) { Field = Checked; });
  };
  Tick(cbxEnable, FEnable);
  Tick(cbxAutoActive, FAutoActive);
  Tick(cbxReturnHome, FReturnHome);
  Tick(cbxCtrlTable, FCtrlTableEnable);
  // The elevation controls are shown again from FKept, which enables or disables the fields that
  // depend on the box.
  connect(cbxElevation, &QCheckBox::clicked, this, [this](bool Checked) {
    FKept.Elevation = Checked;
    ShowElevation();
  });
  // Index 1 is 180, anything else 90, the reverse of ShowElevation's choice of index.
  connect(cmbMaxElevation, &QComboBox::activated, this,
          [this](int Index) { FKept.MaxElevation = Index == 1 ? 180 : 90; });
  // A number the validator lets through as far as typed; an emptied field
  // reads 0.
  auto Number = [this](QLineEdit *Edit, int TRotatorSettings::*Field) {
    // Examples: "12" stores 12; an emptied field stores 0; "-" neither parses nor is empty, so the
    // field keeps its previous number. The pointer to member picks which FKept field.
    connect(Edit, &QLineEdit::textEdited, this, [this, Field](const QString &Value) {
      bool Ok = false;
      const int N = Value.trimmed().toInt(&Ok);
      if (Ok || Value.trimmed().isEmpty())
        FKept.*Field = Ok ? N : 0;
    });
  };
  Number(edtElOffset, &TRotatorSettings::ElOffset);
  Number(edtElHome, &TRotatorSettings::ElHome);
  Number(edtDeadBand, &TRotatorSettings::DeadBand);
  Number(edtMinInterval, &TRotatorSettings::MinInterval);

  auto PickText = [this](QComboBox *List, QString &Field) {
    // activated comes only from the operator's picks, so the setters' setCurrentIndex calls do not
    // reach this.
    connect(List, &QComboBox::activated, this,
            [List, &Field](int Index) { Field = List->itemText(Index); });
  };
  PickText(cmbModel, FModel);
  // The list is editable, so this listens to every change of its text, typed or picked, including
  // the setters' own selections. The tooltip shows the whole name when the field cuts it.
  connect(cmbPort, &QComboBox::currentTextChanged, this, [this](const QString &Text) {
    FPort = Text.trimmed();
    cmbPort->setToolTip(FPort);
  });
  PickText(cmbBaudRate, FBaudRate);
  PickText(cmbDataBits, FDataBits);
  PickText(cmbParity, FParity);
  PickText(cmbStopBits, FStopBits);
  PickText(cmbFlowControl, FFlowControl);
  // Stored as text, one more than the index.
  connect(cmbRotationSpeed, &QComboBox::activated, this,
          [this](int Index) { FRotationSpeed = QString::number(Index + 1); });
  connect(cmbCenterPosition, &QComboBox::activated, this,
          [this](int Index) { FCenterPosition = Index; });
  connect(cmbAzimuthAngle, &QComboBox::activated, this,
          [this](int Index) { FAzimuthAngle = Index; });
  connect(cmbRelaysCount, &QComboBox::activated, this,
          [this](int Index) { FRelaysCount = cmbRelaysCount->itemText(Index).toInt(); });

  // Each button handler is reached through a pointer to member and runs inside Guarded.
  auto Click = [this](QPushButton *Button, void (TOptions::*Handler)()) {
    connect(Button, &QPushButton::clicked, this,
            [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
  };
  Click(btnApply, &TOptions::btnApplyClick);
  Click(btnApply2, &TOptions::btnApplyClick);
  Click(btnCancel, &TOptions::btnCancelClick);
  Click(btnCancel2, &TOptions::btnCancelClick);
  Click(btnFileSelect, &TOptions::btnFileSelectClick);
  Click(btnGetHome, &TOptions::btnGetHomeClick);
  Click(btnAdd, &TOptions::btnAddClick);
  Click(btnDelete, &TOptions::btnDeleteClick);
}

void TOptions::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Opens centred on the desktop, not over the owner.
  if (FCentred)
    return;
  // Set before moving, so only the first show centres the dialog.
  FCentred = true;
  if (const QScreen *Screen = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->availableGeometry();
    // expandedTo takes the larger of frame and client size in each direction, for when the frame
    // is not yet known. Example: on a 1920x1080 area at 0,0, a 600x400 dialog moves to 660,340.
    const QSize Outer = frameGeometry().size().expandedTo(size());
    move(Area.x() + (Area.width() - Outer.width()) / 2,
         Area.y() + (Area.height() - Outer.height()) / 2);
  }
}

// --- Port list ------------------------------------------------------------------------

QStringList TOptions::AvailablePorts() { return AvailableSerialPorts(); }

void TOptions::FillPortList(const QStringList &Ports) {
  // A port already set stays selected (and in the list).
  const QString Stored = FPort;
  {
    // Signals are blocked while the list is rebuilt, so clearing it does not reach the
    // currentTextChanged handler and empty FPort.
    const QSignalBlocker Quiet(cmbPort);
    cmbPort->clear();
    cmbPort->addItems(Ports.isEmpty() ? DesignPorts : Ports);
    // The open list is as wide as its widest entry plus 24 pixels, while the field itself keeps
    // its width.
    cmbPort->view()->setMinimumWidth(cmbPort->view()->sizeHintForColumn(0) + 24);
    cmbPort->setCurrentIndex(-1);
  }
  // SetPort then selects the stored port again, or appends it when it is no longer found. An empty
  // Stored leaves FPort empty.
  FPort.clear();
  SetPort(Stored);
}

void TOptions::ReadPortList() { FillPortList(AvailablePorts()); }

// --- Properties ---------------------------------------------------------------------

void TOptions::SetTitle(const QString &Value) {
  // setText does not emit textEdited, so the field is written only here. The same holds for the
  // other text setters below.
  FTitle = Value.trimmed();
  edtTitle->setText(FTitle);
}

void TOptions::SetMapFileName(const QString &Value) {
  FMapFileName = Value.trimmed();
  edtMapFileName->setText(FMapFileName);
}

void TOptions::SetCommandB(const QString &Value) {
  FCommandB = Value.trimmed();
  edtCommandB->setText(FCommandB);
}

void TOptions::SetCommandA(const QString &Value) {
  FCommandA = Value.trimmed();
  edtCommandA->setText(FCommandA);
}

void TOptions::SetEnable(bool Value) {
  FEnable = Value;
  cbxEnable->setChecked(Value);
}

void TOptions::SetAutoActive(bool Value) {
  FAutoActive = Value;
  cbxAutoActive->setChecked(Value);
}

void TOptions::SetReturnHome(bool Value) {
  FReturnHome = Value;
  cbxReturnHome->setChecked(Value);
}

void TOptions::SetCtrlTableEnable(bool Value) {
  FCtrlTableEnable = Value;
  cbxCtrlTable->setChecked(Value);
}

void TOptions::SelectByText(QComboBox *List, const QString &Value, QString &Field,
                            const QString &Name) {
  // Example: "even " becomes "EVEN", which is found and stored. A value that is not found is
  // stored exactly as given, untrimmed.
  const QString Text = Value.trimmed().toUpper();
  // Cleared first, so a failed lookup shows no entry left over from before.
  List->setCurrentIndex(-1);
  const int Index = FindEntry(List, Text);
  if (Index < 0) {
    // A value the list does not offer (a rate or parity the port knows, a
    // model from an edited file) stays as it was stored until the operator
    // picks an entry: confirming the dialog for another change must not
    // replace it.
    Field = Value;
    Ui().ShowError(tr("%1 can not be found").arg(Name));
    return;
  }
  List->setCurrentIndex(Index);
  Field = Text;
}

void TOptions::SetModel(const QString &Value) {
  SelectByText(cmbModel, Value, FModel, QStringLiteral("Model"));
}

void TOptions::SetBaudRate(const QString &Value) {
  SelectByText(cmbBaudRate, Value, FBaudRate, QStringLiteral("BaudRate"));
}

void TOptions::SetDataBits(const QString &Value) {
  SelectByText(cmbDataBits, Value, FDataBits, QStringLiteral("DataBits"));
}

void TOptions::SetParity(const QString &Value) {
  SelectByText(cmbParity, Value, FParity, QStringLiteral("Parity"));
}

void TOptions::SetStopBits(const QString &Value) {
  SelectByText(cmbStopBits, Value, FStopBits, QStringLiteral("StopBits"));
}

void TOptions::SetFlowControl(const QString &Value) {
  SelectByText(cmbFlowControl, Value, FFlowControl, QStringLiteral("FlowControl"));
}

void TOptions::SetPort(const QString &Value) {
  const QString Name = Value.trimmed();
  if (Name.isEmpty()) {
    // An empty name changes nothing but the selection: it shows FPort's entry if it has one.
    cmbPort->setCurrentIndex(FindEntry(cmbPort, FPort));
    return;
  }
  int Index = FindEntry(cmbPort, Name);
  if (Index < 0) {
    // Not a port of this computer right now; offer it anyway, so that
    // applying without a pick keeps it.
    cmbPort->addItem(Name);
    Index = cmbPort->count() - 1;
  }
  // This also reaches the currentTextChanged handler; FPort is set below as well, for the case
  // where the index does not change and no signal comes.
  cmbPort->setCurrentIndex(Index);
  FPort = Name;
}

void TOptions::SetRotationSpeed(const QString &Value) {
  int Speed = -1;
  try {
    // The leading "0" makes an empty text read 0. A text that does not convert leaves Speed at -1
    // and takes the path below.
    Speed = TextToInteger(QStringLiteral("0") + Value.trimmed());
  } catch (const TConvertError &) {
  }
  // Example: "3" selects index 2 and is stored as "3". 0, from an empty text, passes this check,
  // selects no entry and is stored as "0".
  if (Speed < 0 || Speed > cmbRotationSpeed->count()) {
    // Kept as stored, like the values the other lists do not offer.
    cmbRotationSpeed->setCurrentIndex(-1);
    FRotationSpeed = Value;
    Ui().ShowError(tr("Rotation speed \"%1\" can not be used").arg(Value));
    return;
  }
  cmbRotationSpeed->setCurrentIndex(Speed - 1);
  FRotationSpeed = QString::number(Speed);
}

void TOptions::SetCenterPosition(int Value) {
  // A value outside the list shows no entry but is stored as given.
  cmbCenterPosition->setCurrentIndex(Value >= 0 && Value < cmbCenterPosition->count() ? Value : -1);
  FCenterPosition = Value;
}

void TOptions::SetAzimuthAngle(int Value) {
  cmbAzimuthAngle->setCurrentIndex(Value >= 0 && Value < cmbAzimuthAngle->count() ? Value : -1);
  FAzimuthAngle = Value;
}

void TOptions::SetRelaysCount(int Value) {
  // A count the list does not offer (from an edited file) is kept, with no
  // entry shown, until the operator picks one.
  cmbRelaysCount->setCurrentIndex(FindEntry(cmbRelaysCount, QString::number(Value)));
  FRelaysCount = Value;
}

void TOptions::SetHomePosition(int Value) {
  FHomePosition = Value;
  edtHomePosition->setText(QString::number(Value));
}

void TOptions::SetOffsetAngle(int Value) {
  FOffsetAngle = Value;
  edtOffsetAngle->setText(QString::number(Value));
}

// --- Operator input -------------------------------------------------------------------

void TOptions::edtHomePositionChange() {
  // If TextToInteger throws, the assignment does not happen and FHomePosition keeps its last
  // value.
  FHomePosition = TextToInteger(QStringLiteral("0") + edtHomePosition->text().trimmed());
}

void TOptions::edtOffsetAngleChange() {
  const QString Text = edtOffsetAngle->text();
  // An emptied field or a lone minus sign, the start of a negative number, reads 0. Any other text
  // that does not convert throws and leaves FOffsetAngle as it was.
  if (Text.isEmpty() || Text == QStringLiteral("-")) {
    FOffsetAngle = 0;
    return;
  }
  FOffsetAngle = TextToInteger(Text.trimmed());
}

void TOptions::btnFileSelectClick() {
  // The field first shows the stored name again, then the picker starts from it. Cancelling the
  // picker leaves the name unchanged.
  edtMapFileName->setText(FMapFileName);
  const std::optional<QString> Picked = Ui().OpenFile(
      tr("Select Map File"), tr("Pictures (*.bmp *.png *.jpg *.jpeg);;Bmp file(*.Bmp)"), FMapFileName);
  if (Picked)
    SetMapFileName(*Picked);
}

// Copies FCurrentPosition into the field and into FHomePosition.
void TOptions::btnGetHomeClick() { SetHomePosition(FCurrentPosition); }

void TOptions::btnApplyClick() {
  // A cell still being edited reaches the model before Save.
  FinishCellEdit();
  try {
    if (FTableProblem.isEmpty())
      CtrlTableData->Save(FCtlTableName);
  } catch (const std::exception &E) {
    // The rotator settings are applied all the same.
    Ui().ShowError(QString::fromUtf8(E.what()));
  }
  // Reached also when saving failed.
  accept();
}

void TOptions::btnCancelClick() { reject(); }

void TOptions::FinishCellEdit() { FCellDelegate->Finish(true); }

void TOptions::btnAddClick() {
  // The row being edited is stored before another row becomes current.
  FinishCellEdit();
  // AddRow returns the row's place in the source. The proxy may show it elsewhere, so it is mapped
  // before it is selected, scrolled to and edited.
  const int Row = CtrlTableData->AddRow();
  const QModelIndex Cell = CtrlTableSorted->mapFromSource(CtrlTableData->index(Row, 0));
  CtrlTableGrid->setCurrentIndex(Cell);
  CtrlTableGrid->scrollTo(Cell);
  CtrlTableGrid->edit(Cell);
}

void TOptions::btnDeleteClick() {
  // The cell being edited goes with its row.
  FCellDelegate->Finish(false);
  const QModelIndex Current = CtrlTableGrid->currentIndex();
  // Thrown to the Guarded caller that Click connects.
  if (!Current.isValid())
    throw std::runtime_error("There is no row to delete");
  // The grid's index belongs to the proxy; rows are removed from the source.
  CtrlTableData->removeRows(CtrlTableSorted->mapToSource(Current).row(), 1);
}

void TOptions::ShowElevation() {
  cbxElevation->setChecked(FKept.Elevation);
  // A maximum above 90 shows the 180° entry, anything else 90°.
  cmbMaxElevation->setCurrentIndex(FKept.MaxElevation > 90 ? 1 : 0);
  edtElOffset->setText(QString::number(FKept.ElOffset));
  edtElHome->setText(QString::number(FKept.ElHome));
  edtDeadBand->setText(QString::number(FKept.DeadBand));
  edtMinInterval->setText(QString::number(FKept.MinInterval));
  // Only these three follow the elevation box; dead band and minimum interval stay enabled.
  for (QWidget *Control : {static_cast<QWidget *>(cmbMaxElevation),
                           static_cast<QWidget *>(edtElOffset), static_cast<QWidget *>(edtElHome)})
    Control->setEnabled(FKept.Elevation);
}

void TOptions::SetSettings(const TRotatorSettings &S) {
  // Stored first, so fields the dialog does not edit, and the elevation values, come back from
  // Settings().
  FKept = S;
  // Several of the list setters below may each report a value their list does not offer, one box
  // after another.
  ShowElevation();
  SetTitle(S.Title);
  SetMapFileName(S.MapFileName);
  SetEnable(S.Enable);
  SetAutoActive(S.AutoActive);
  SetModel(S.Model);
  SetCenterPosition(S.CenterPosition);
  SetAzimuthAngle(S.AzimuthAngle);
  SetRotationSpeed(S.RotationSpeed);
  SetHomePosition(S.Home);
  SetReturnHome(S.ReturnHome);
  SetOffsetAngle(S.Offset);
  SetCommandB(S.CommandB);
  SetCommandA(S.CommandA);
  SetRelaysCount(S.RelaysCount);
  SetPort(S.Port);
  SetBaudRate(S.BaudRate);
  SetDataBits(S.DataBits);
  SetParity(S.Parity);
  SetStopBits(S.StopBits);
  SetFlowControl(S.FlowControl);
}

TRotatorSettings TOptions::Settings() const {
  // Starts from FKept, so everything the dialog does not edit passes through unchanged.
  TRotatorSettings S = FKept;
  S.Title = Title();
  S.MapFileName = MapFileName();
  S.Enable = Enable();
  S.AutoActive = AutoActive();
  S.Model = Model();
  // Any value other than cpSouth comes back as cpNorth, and any other than az450 as az360; an
  // out-of-range index that SetCenterPosition kept does not survive here.
  S.CenterPosition = CenterPosition() == cpSouth ? cpSouth : cpNorth;
  S.AzimuthAngle = AzimuthAngle() == az450 ? az450 : az360;
  S.RotationSpeed = RotationSpeed();
  S.Home = HomePosition();
  S.ReturnHome = ReturnHome();
  S.Offset = OffsetAngle();
  S.CommandB = CommandB();
  S.CommandA = CommandA();
  S.RelaysCount = RelaysCount();
  S.Port = Port();
  S.BaudRate = BaudRate();
  S.DataBits = DataBits();
  S.Parity = Parity();
  S.StopBits = StopBits();
  S.FlowControl = FlowControl();
  return S;
}

// The rotator workspace: inserting, deleting and moving rotators keeps the
// tabs, the station's rotators, the current rotator, the event connection and
// the saved document in step.

#include "MainTestFixture.h"
#include "serial/PortList.h"

#include <QAction>

namespace {

// Each action is run through its own window command in the switch below: Insert through
// actInsRotator, Delete through actDelRotator, Forward through actTurnCw and Backward through
// actTurnCcw.
enum class TAction { Insert, Delete, Forward, Backward };

// In Selected and SelectedAfter, -1 stands for the console tab. The test turns it into the index
// just past the last rotator, because the console tab always follows the rotators.
constexpr int ConsoleTab = -1;
// Marks a position in From whose rotator did not exist before the action. Such a driver must be
// none of the originals, must use the default serial port and must be switched off.
constexpr int New = -1;

// One row of the parameter table. Expected and From have one entry per rotator after the action,
// and From[I] indexes Initial.
struct TWorkspaceCase {
  const char *Name;
  QStringList Initial;  // titles of the stored rotators
  int Selected;         // tab selected before the action; ConsoleTab for the console
  TAction Action;
  QStringList Expected; // titles afterwards, in tab order
  std::vector<int> From; // for each position, the initial index of its rotator, or New
  int Current;           // CurrentRotator afterwards
  int SelectedAfter;     // selected tab afterwards; ConsoleTab for the console
  // When false, the settings file must stay byte for byte as it was before the action.
  bool Saves;
  // Compared with every message box text shown. It defaults to empty, so most cases expect
  // silence.
  QStringList Told{};    // message boxes shown by the action
};

// googletest calls this to print a parameter, so a failure names the case instead of dumping the
// struct's bytes.
void PrintTo(const TWorkspaceCase &Case, std::ostream *Out) { *Out << Case.Name; }

// In InsertTakesOnePastTheLastNumber, the titles use the numbers 2 and 1 with no gap, so the new
// title is Rotator3. It goes in at the selected tab 0 and the others shift right, giving From
// {New, 0, 1}. Forward moves the selected rotator one place towards the front, and Backward one
// place towards the end. The current rotator and the selected tab follow the moved rotator.
const TWorkspaceCase WorkspaceCases[] = {
    // A new rotator takes the smallest number no title uses: the first gap
    // in the numbers of the titles present, or one past the last.
    {"InsertBeforeTheOnlyRotator", {"Rotator1"}, 0, TAction::Insert,
     {"Rotator2", "Rotator1"}, {New, 0}, 0, 0, true},
    {"InsertTakesOnePastTheLastNumber", {"Rotator2", "Rotator1"}, 0, TAction::Insert,
     {"Rotator3", "Rotator2", "Rotator1"}, {New, 0, 1}, 0, 0, true},
    {"InsertWithTheConsoleSelectedAppends", {"A", "B"}, ConsoleTab, TAction::Insert,
     {"A", "B", "Rotator1"}, {0, 1, New}, 2, 2, true},
    {"InsertInTheMiddle", {"A", "B", "C"}, 1, TAction::Insert,
     {"A", "Rotator1", "B", "C"}, {0, New, 1, 2}, 1, 1, true},
    {"DeleteFirstSelectsTheLast", {"A", "B", "C"}, 0, TAction::Delete,
     {"B", "C"}, {1, 2}, 1, 1, true},
    {"DeleteSecondSelectsTheFirst", {"A", "B", "C"}, 1, TAction::Delete,
     {"A", "C"}, {0, 2}, 0, 0, true},
    {"DeleteLast", {"A", "B", "C"}, 2, TAction::Delete, {"A", "B"}, {0, 1}, 1, 1, true},
    {"DeleteTheOnlyRotatorSaysWhyNot", {"A"}, 0, TAction::Delete, {"A"}, {0}, 0, 0, false,
     {"The last rotator can't be deleted: insert another rotator first."}},
    {"DeleteWithTheConsoleSelectedDoesNothing", {"A", "B"}, ConsoleTab, TAction::Delete,
     {"A", "B"}, {0, 1}, 0, ConsoleTab, false},
    {"ForwardOnTheFirstOfTwoSwaps", {"A", "B"}, 0, TAction::Forward,
     {"B", "A"}, {1, 0}, 1, 1, true},
    {"ForwardInTheMiddle", {"A", "B", "C"}, 1, TAction::Forward,
     {"B", "A", "C"}, {1, 0, 2}, 0, 0, true},
    // At an end the rotator moves to the other end and the others shift.
    {"ForwardOnTheFirstOfThreeRotates", {"A", "B", "C"}, 0, TAction::Forward,
     {"B", "C", "A"}, {1, 2, 0}, 2, 2, true},
    {"BackwardOnTheLastOfThreeRotates", {"A", "B", "C"}, 2, TAction::Backward,
     {"C", "A", "B"}, {2, 0, 1}, 0, 0, true},
    {"BackwardOnTheFirst", {"A", "B", "C"}, 0, TAction::Backward,
     {"B", "A", "C"}, {1, 0, 2}, 1, 1, true},
    {"ForwardWithOneRotatorOnlySaves", {"A"}, 0, TAction::Forward, {"A"}, {0}, 0, 0, true},
    {"BackwardWithTheConsoleSelectedDoesNothing", {"A", "B"}, ConsoleTab, TAction::Backward,
     {"A", "B"}, {0, 1}, 0, ConsoleTab, false},
};

// Parameterised fixture: every case in WorkspaceCases runs the same test body on a fresh MainTest
// setup.
class MainWorkspaceTest : public MainTest,
                          public ::testing::WithParamInterface<TWorkspaceCase> {};

} // namespace

TEST_P(MainWorkspaceTest, ActionKeepsTabsListsAndDocumentInStep) {
  const TWorkspaceCase &Case = GetParam();
  std::vector<TEntry> Entries;
  // Sections are named Rotator_0, Rotator_1 and so on, with distinct ports COM10, COM11 and so on.
  // After a save, each section's port shows which driver it was written from.
  for (int I = 0; I < Case.Initial.size(); ++I)
    Entries.push_back({QStringLiteral("Rotator_%1").arg(I),
                       EntryKeys(Case.Initial[I], QStringLiteral("COM%1").arg(10 + I))});
  WriteSettings(Entries);
  auto M = Start();
  const TControls C(*M);
  // Driver addresses taken before the action. Afterwards each position is checked to hold the very
  // object that was at From[I], so moves and deletions must keep the drivers rather than rebuild
  // them.
  std::vector<TGs232 *> Original;
  for (int I = 0; I < RotatorCount(*M); ++I)
    Original.push_back(&Driver(*M, I));
  // The console's index before the action equals the initial rotator count.
  const int ConsoleIndex = int(Case.Initial.size());
  C.RotatorTabs->setCurrentIndex(Case.Selected == ConsoleTab ? ConsoleIndex : Case.Selected);
  // Kept for cases that must not save, which compare the file against it at the end.
  const QByteArray FileBefore = ReadFile();

  // A deletion is confirmed.
  Ui->warningAnswers.push_back(true);
  switch (Case.Action) {
  case TAction::Insert: C.actInsRotator->trigger(); break;
  case TAction::Delete: C.actDelRotator->trigger(); break;
  case TAction::Forward: C.actTurnCw->trigger(); break;
  case TAction::Backward: C.actTurnCcw->trigger(); break;
  }
  EXPECT_EQ(Ui->shown(), Case.Told);
  // Only a rotator that is deleted is asked about, by its title.
  const bool Deletes = Case.Action == TAction::Delete && Case.Saves;
  EXPECT_EQ(Ui->texts(TRecordingUiServices::Entry::Warning),
            Deletes ? QStringList{QStringLiteral("Delete the rotator \"%1\"?")
                                      .arg(Case.Initial[Case.Selected])}
                    : QStringList{});

  const int N = int(Case.Expected.size());
  EXPECT_EQ(Tabs(*M), Case.Expected + QStringList{"Console"});
  EXPECT_EQ(BlockTitles(*M), Case.Expected);
  // ASSERT, because the loop below indexes drivers and From up to N.
  ASSERT_EQ(RotatorCount(*M), N);
  for (int I = 0; I < N; ++I) {
    SCOPED_TRACE(I);
    TGs232 *D = &Driver(*M, I);
    // A new rotator has Enable "0", so it is switched off.
    if (Case.From[I] == New) {
      EXPECT_EQ(std::count(Original.begin(), Original.end(), D), 0);
      EXPECT_EQ(D->Port(), DefaultSerialPort());
      EXPECT_EQ(BlockValue(RotatorBlock(D->Settings()), "Enable"), "0");
    } else {
      EXPECT_EQ(D, Original[Case.From[I]]);
    }
  }

  EXPECT_EQ(M->Station().CurrentRotator(), Case.Current);
  EXPECT_EQ(CurrentDriver(*M), &Driver(*M, Case.Current));
  EXPECT_EQ(BlockValue(CurrentBlock(*M), "Title"), Case.Expected[Case.Current]);
  const bool OnConsole = Case.SelectedAfter == ConsoleTab;
  // When the console stays selected, its index is now the new rotator count N.
  EXPECT_EQ(C.RotatorTabs->currentIndex(), OnConsole ? N : Case.SelectedAfter);
  if (!OnConsole) {
    // The Open/Close button is available only when the current rotator's block stores Enable as
    // "-1".
    EXPECT_EQ(C.btnOpenClose->isEnabled(), BlockValue(CurrentBlock(*M), "Enable") == "-1");
  }
  QStringList ExpectedStatus;
  // The status line holds four entries. Slots past the last rotator are empty; an enabled rotator
  // reads AZ=0° and a disabled one shows a dash.
  for (int I = 0; I < 4; ++I)
    // A rotator switched off (a new one) has no reading.
    ExpectedStatus << (I >= N                            ? QString()
                       : M->Station().Status(I)->Enabled ? QStringLiteral("AZ=0°")
                                                         : QStringLiteral("—"));
  EXPECT_EQ(Status(*M), ExpectedStatus);

  if (Case.Saves) {
    // The saved sections are renumbered Rotator_0 to Rotator_{N-1} in tab order. After
    // DeleteFirstSelectsTheLast, for example, B is saved as Rotator_0 and C as Rotator_1.
    const auto Saved = SavedRotators();
    ASSERT_TRUE(Saved);
    ASSERT_EQ(int(Saved->size()), N);
    for (int I = 0; I < N; ++I) {
      const auto &[Name, Values] = (*Saved)[I];
      EXPECT_EQ(Name, QStringLiteral("Rotator_%1").arg(I));
      EXPECT_EQ(Values.at("Title"), Case.Expected[I]);
      EXPECT_EQ(Values.at("Port"), Driver(*M, I).Port());
      // Every saved section carries exactly 20 keys, whatever keys it was written with.
      EXPECT_EQ(Values.size(), 20u);
    }
    TSettingsStore Ini(SettingsPath());
    ASSERT_TRUE(Ini.OpenNode("/CtrlTable", false));
    // The "?" default tells a missing key apart from a stored "0".
    EXPECT_EQ(Ini.ReadString("Enable", "?"), "0");
  } else {
    EXPECT_EQ(ReadFile(), FileBefore);
  }

  // Only the current rotator's events reach the window, and none while the
  // console is selected.
  for (int I = 0; I < N; ++I) {
    // Only the current rotator's page is connected, and only while a rotator tab is selected.
    const bool Connected = !OnConsole && I == Case.Current;
    EXPECT_EQ(EventsReachingPage(*M, I), Connected ? AllEvents() : QStringList()) << I;
    EXPECT_EQ(M->Station().Showing(I), Connected) << I;
  }
}

// The name generator gives each instance its case's Name, so every case is reported on its own.
INSTANTIATE_TEST_SUITE_P(Cases, MainWorkspaceTest, ::testing::ValuesIn(WorkspaceCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// No settings are written first. The expected tabs imply that a first start makes one rotator
// titled Rotator1. Inserting at tab 0 gives Rotator2, Rotator1; tab 2 is then the console, so the
// second insert appends Rotator3. The next start restores that order with rotator 0 current.
TEST_F(MainTest, RotatorsInsertedAfterAFirstStartAreKeptForTheNextStart) {
  {
    auto M = Start();
    const TControls C(*M);
    C.actInsRotator->trigger();
    C.RotatorTabs->setCurrentIndex(2);
    C.actInsRotator->trigger();
    M->close();
  }
  auto M = Start();
  EXPECT_EQ(Tabs(*M), (QStringList{"Rotator2", "Rotator1", "Rotator3", "Console"}));
  EXPECT_EQ(M->Station().CurrentRotator(), 0);
}

TEST_F(MainTest, SelectingATabMovesTheEventConnection) {
  WriteSettings({{"Rotator_0", EntryKeys("A", "COM10")}, {"Rotator_1", EntryKeys("B", "COM11")}});
  auto M = Start();
  const TControls C(*M);
  TGs232 *First = &Driver(*M, 0);
  TGs232 *Second = &Driver(*M, 1);

  C.RotatorTabs->setCurrentIndex(1);
  EXPECT_EQ(CurrentDriver(*M), Second);
  EXPECT_EQ(M->Station().CurrentRotator(), 1);
  EXPECT_EQ(EventsReachingPage(*M, 0), QStringList());
  EXPECT_EQ(EventsReachingPage(*M, 1), AllEvents());

  // The console keeps the rotator selected before it current.
  C.RotatorTabs->setCurrentIndex(2);
  // The console tab leaves the current rotator unchanged but disconnects its events.
  EXPECT_EQ(CurrentDriver(*M), Second);
  EXPECT_EQ(M->Station().CurrentRotator(), 1);
  EXPECT_EQ(EventsReachingPage(*M, 1), QStringList());

  C.RotatorTabs->setCurrentIndex(0);
  EXPECT_EQ(CurrentDriver(*M), First);
  EXPECT_EQ(EventsReachingPage(*M, 0), AllEvents());
  EXPECT_EQ(EventsReachingPage(*M, 1), QStringList());
}

// Answering No to the confirmation must leave the tabs, the driver objects, the event connection
// and the file unchanged.
TEST_F(MainTest, DeletingARotatorAsksNamingItAndNoKeepsEverything) {
  WriteSettings(
      {{"Rotator_0", EntryKeys("Mast", "COM10")}, {"Rotator_1", EntryKeys("Tower", "COM11")}});
  auto M = Start();
  const TControls C(*M);
  C.RotatorTabs->setCurrentIndex(1);
  TGs232 *Tower = &Driver(*M, 1);
  const QByteArray FileBefore = ReadFile();

  // No: nothing changes.
  Ui->warningAnswers.push_back(false);
  C.actDelRotator->trigger();
  // Exactly one recorded entry: the warning, with its caption and the selected rotator's title.
  ASSERT_EQ(Ui->entries.size(), 1u);
  EXPECT_EQ(Ui->entries[0].kind, TRecordingUiServices::Entry::Warning);
  EXPECT_EQ(Ui->entries[0].caption, "Delete Rotator");
  EXPECT_EQ(Ui->entries[0].text, "Delete the rotator \"Tower\"?");
  EXPECT_EQ(Tabs(*M), (QStringList{"Mast", "Tower", "Console"}));
  EXPECT_EQ(&Driver(*M, 1), Tower);
  EXPECT_EQ(CurrentDriver(*M), Tower);
  EXPECT_EQ(EventsReachingPage(*M, 1), AllEvents());
  EXPECT_EQ(ReadFile(), FileBefore);
}

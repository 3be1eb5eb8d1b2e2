// The program's texts in the operator's language: the Japanese catalogue
// gives the Japanese captions the program always showed there and leaves the
// other texts as they are; an English locale takes no catalogue and shows the
// English texts. Labels with a mnemonic name the field it leads to, so that
// no "&" shows.

#include "app/Translation.h"
#include "MainTestFixture.h"
#include "app/About.h"
#include "app/Options.h"
#include "app/StationDialogs.h"
#include "station/CommandSurface.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>

#include <functional>

namespace {

// The program's catalogue for Locale, installed for the life of the object.
class TScopedCatalogue {
public:
  explicit TScopedCatalogue(const QLocale &Locale) {
    Loaded = LoadProgramCatalogue(Translator, Locale);
    if (Loaded)
      QCoreApplication::installTranslator(&Translator);
  }
  ~TScopedCatalogue() { QCoreApplication::removeTranslator(&Translator); }

  QTranslator Translator;
  bool Loaded = false;
};

// The windows whose captions are compared, made under one catalogue.
struct TWindows {
  TMain *Main = nullptr;
  TOptions *Options = nullptr;
  TAboutBox *About = nullptr;
  // The box that asks before ending with automation clients.
  QString WarningCaption;
  QString WarningText;
};

struct TCaption {
  const char *What;
  std::function<QString(const TWindows &)> Read;
  const char *English;
  const char *Japanese; // nullptr: the same as English
};

QString ChildText(const QObject *Parent, const char *Name) {
  if (const auto *Label = Parent->findChild<QLabel *>(QLatin1String(Name)))
    return Label->text();
  if (const auto *Button = Parent->findChild<QAbstractButton *>(QLatin1String(Name)))
    return Button->text();
  if (const auto *Action = Parent->findChild<QAction *>(QLatin1String(Name)))
    return Action->text();
  return QStringLiteral("<no %1>").arg(QLatin1String(Name));
}

const TCaption Captions[] = {
    // The About box.
    {"About caption", [](const TWindows &W) { return W.About->windowTitle(); },
     "Version Information", "バージョン情報"},
    {"ProductName", [](const TWindows &W) { return W.About->ProductName->text(); },
     "Product name: ", "製品名: "},
    {"Version", [](const TWindows &W) { return W.About->Version->text(); }, "Version",
     "バージョン"},
    {"Copyright", [](const TWindows &W) { return W.About->Copyright->text(); }, "Copyright",
     nullptr},
    {"Comments", [](const TWindows &W) { return W.About->Comments->text(); }, "Comments",
     "コメント"},
    {"CompanyName", [](const TWindows &W) { return W.About->CompanyName->text(); }, "Author",
     "作成者"},
    {"OKButton", [](const TWindows &W) { return W.About->OKButton->text(); }, "OK", nullptr},
    // The main window.
    {"actClose", [](const TWindows &W) { return ChildText(W.Main, "actClose"); }, "E&xit", nullptr},
    {"btnOpenClose", [](const TWindows &W) { return ChildText(W.Main, "btnOpenClose"); }, "Open",
     nullptr},
    {"actTurnCw", [](const TWindows &W) { return ChildText(W.Main, "actTurnCw"); }, "Forwad",
     nullptr},
    {"actInsRotator", [](const TWindows &W) { return ChildText(W.Main, "actInsRotator"); },
     "&Insert Rotator", nullptr},
    {"console tab",
     [](const TWindows &W) {
       const auto *Tabs = W.Main->findChild<QTabWidget *>(QStringLiteral("RotatorTabs"));
       return Tabs ? Tabs->tabText(Tabs->count() - 1) : QString();
     },
     "Console", nullptr},
    {"warning caption", [](const TWindows &W) { return W.WarningCaption; },
     "Warning from the automation server", "オートメーションサーバーから警告"},
    {"warning text", [](const TWindows &W) { return W.WarningText; },
     "Automation clients are still connected to this application. Closing it may make these "
     "client applications fail.\n\nDo you want to close this application?",
     "作動中の COM オブジェクトがアプリケーション内に残っています。 "
     "このアプリケーションはこれらのクライアントアプリケーションを失敗させることがあります。"
     "\n\nこのアプリケーションを閉じますか？"},
    // The options dialog.
    {"Options caption", [](const TWindows &W) { return W.Options->windowTitle(); }, "Options",
     nullptr},
    {"btnFileSelect", [](const TWindows &W) { return W.Options->btnFileSelect->text(); }, "...",
     "・・・"},
    {"cbxAutoActive", [](const TWindows &W) { return ChildText(W.Options, "cbxAutoActive"); },
     "Automatic Open on Startup", nullptr},
    {"btnDelete", [](const TWindows &W) { return ChildText(W.Options, "btnDelete"); }, "Deleet",
     nullptr},
    // The driver's and the station's words, shown by the window.
    {"GS-232B note",
     [](const TWindows &) {
       return QCoreApplication::translate("TGs232", "GS-232B operation not verified");
     },
     "GS-232B operation not verified", "GS-232Bの動作未確認"},
    {"out of range", [](const TWindows &) { return OutOfRangeText(450); },
     "Value exceeds the range (0 to 450)", nullptr},
};

class TranslationTest : public MainTest {
protected:
  // Makes the windows under the catalogue in force and checks every caption
  // against the column of the language.
  void CheckCaptions(bool Japanese) {
    TWindow Main = Start();
    TOptions Options(Dir.filePath(QStringLiteral("table.xml")));
    TAboutBox About;
    Ui->warningAnswers = {false};
    ConfirmEndWithAutomationClients();
    ASSERT_EQ(Ui->entries.size(), 1u);
    const TWindows Windows{Main.get(), &Options, &About, Ui->entries[0].caption,
                           Ui->entries[0].text};
    for (const TCaption &C : Captions) {
      const char *Expected = Japanese && C.Japanese ? C.Japanese : C.English;
      EXPECT_EQ(C.Read(Windows), QString::fromUtf8(Expected)) << C.What;
    }
  }
};

TEST_F(TranslationTest, JapaneseCatalogueGivesTheJapaneseCaptions) {
  const TScopedCatalogue Catalogue(QLocale(QLocale::Japanese, QLocale::Japan));
  ASSERT_TRUE(Catalogue.Loaded);
  CheckCaptions(true);
}

TEST_F(TranslationTest, EnglishLocaleTakesNoCatalogueAndShowsEnglish) {
  for (const QLocale &Locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale::c()}) {
    const TScopedCatalogue Catalogue(Locale);
    EXPECT_FALSE(Catalogue.Loaded) << Locale.name().toStdString();
  }
  CheckCaptions(false);
}

// At start the catalogue follows the locale.
TEST_F(TranslationTest, StartInstallsTheCatalogueOfTheLocale) {
  const QLocale Before;
  for (const bool Japanese : {true, false}) {
    SCOPED_TRACE(Japanese);
    QLocale::setDefault(Japanese ? QLocale(QLocale::Japanese, QLocale::Japan)
                                 : QLocale(QLocale::English, QLocale::UnitedStates));
    InstallProgramTranslation();
    const TAboutBox About;
    EXPECT_EQ(About.windowTitle(),
              Japanese ? QStringLiteral("バージョン情報") : QStringLiteral("Version Information"));
    // Deleting a translator removes it from the application.
    qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator *>(
        QString(), Qt::FindDirectChildrenOnly));
  }
  QLocale::setDefault(Before);
}

// A label whose text has a mnemonic leads to a field; without one the "&"
// would show as it is ("Country &file").
TEST_F(TranslationTest, LabelsWithAMnemonicHaveAField) {
  TWindow Main = Start();
  TOptions Options(Dir.filePath(QStringLiteral("table.xml")));
  TStationDialog Station(TStationSettings(), TNetworkSettings(), {QStringLiteral("Mast")});
  TTurnToDialog TurnTo(QStringLiteral("Mast"), [](const QString &) { return QString(); });
  const struct {
    const char *Caption;
    QWidget *Field;
  } Expected[] = {
      {"Country &file", Station.edtCountryFile},
      {"&Place:", TurnTo.edtPlace},
      {"&Callsign", Station.edtCallsign},
  };
  const QList<QWidget *> Windows{Main.get(), &Options, &Station, &TurnTo};
  QStringList Seen;
  for (QWidget *Window : Windows)
    for (const QLabel *Label : Window->findChildren<QLabel *>()) {
      // "&&" is an ampersand shown as such.
      if (!QString(Label->text()).remove(QStringLiteral("&&")).contains(u'&'))
        continue;
      EXPECT_NE(Label->buddy(), nullptr) << Label->text().toStdString();
      for (const auto &E : Expected)
        if (Label->text() == QString::fromUtf8(E.Caption)) {
          EXPECT_EQ(Label->buddy(), E.Field) << E.Caption;
          Seen << Label->text();
        }
    }
  for (const auto &E : Expected)
    EXPECT_TRUE(Seen.contains(QString::fromUtf8(E.Caption))) << E.Caption;
}

} // namespace

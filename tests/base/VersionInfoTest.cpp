// Version strings by key number: which keys the program carries, and which
// file names count as the program.

#include "base/VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The running test executable stands in as the program whose version strings are read.
QString Program() { return QCoreApplication::applicationFilePath(); }

// Keys -1, 12 and 1000 must give empty text, like the keys the program leaves unset; text keys
// must be non-empty.
TEST(GetVersionInfo, EachKeyOfTheProgram) {
  enum TExpect { Empty, Text, Version };
  struct TCase {
    int Key;
    TExpect Expect;
    const char *Exact; // when not null, the exact text
  };
  const TCase Cases[] = {
      {-1, Empty, nullptr},
      {vkComments, Text, nullptr},
      {vkCompanyName, Text, nullptr},
      {vkFileDescription, Empty, nullptr},
      {vkFileVersion, Version, nullptr},
      {vkInternalName, Empty, nullptr},
      {vkLegalCopyright, Text, nullptr},
      {vkLegalTrademarks, Empty, nullptr},
      {vkOriginalFilename, Empty, nullptr},
      {vkPrivateBuild, Empty, nullptr},
      {vkProductName, Text, "Orbalt"},
      {vkProductVersion, Version, nullptr},
      {vkSpecialBuild, Empty, nullptr},
      {12, Empty, nullptr},
      {1000, Empty, nullptr},
  };
  const QRegularExpression FourParts(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"));
  for (const TCase &C : Cases) {
    SCOPED_TRACE(testing::Message() << "Key " << C.Key);
    const QString Value = GetVersionInfo(Program(), C.Key);
    // Whatever the key, no value may carry an embedded NUL character.
    EXPECT_FALSE(Value.contains(QChar(0)));
    switch (C.Expect) {
    case Empty:
      EXPECT_TRUE(Value.isEmpty()) << Value.toStdString();
      break;
    case Text:
      EXPECT_FALSE(Value.isEmpty());
      // Text values must have no leading or trailing whitespace.
      EXPECT_EQ(Value, Value.trimmed());
      if (C.Exact) {
        EXPECT_EQ(Value, QString::fromUtf8(C.Exact));
      }
      break;
    case Version:
      EXPECT_TRUE(FourParts.match(Value).hasMatch()) << Value.toStdString();
      EXPECT_TRUE(Value.startsWith(QStringLiteral(ORBALT_TEST_PROJECT_VERSION)))
          << Value.toStdString();
      break;
    }
  }
}

// A relative path, a path through "/./" and a symbolic link all name the same executable and must
// give its file version.
TEST(GetVersionInfo, OtherNamesOfTheProgramReadItsStrings) {
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  const QString Link = Temp.filePath(QStringLiteral("orbalt-link"));
  ASSERT_TRUE(QFile::link(Program(), Link));
  const QFileInfo Info(Program());
  const QString Names[] = {
      QDir::current().relativeFilePath(Program()),
      Info.absolutePath() + QStringLiteral("/./") + Info.fileName(),
      Link,
  };
  // The direct path's version is the reference; if it were empty, equal empty results elsewhere
  // would prove nothing.
  const QString Expected = GetVersionInfo(Program(), vkFileVersion);
  ASSERT_FALSE(Expected.isEmpty());
  for (const QString &Name : Names)
    EXPECT_EQ(GetVersionInfo(Name, vkFileVersion), Expected) << Name.toStdString();
}

// An empty name, a text file, a missing path and a directory must give empty text for every key.
TEST(GetVersionInfo, FilesOtherThanTheProgramHaveNone) {
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  const QString Plain = Temp.filePath(QStringLiteral("plain.txt"));
  QFile File(Plain);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write("not a program\n");
  File.close();
  const QString Names[] = {
      QString(),
      Plain,
      Temp.filePath(QStringLiteral("missing")),
      QCoreApplication::applicationDirPath(),
  };
  // Stepping Key by one from vkComments to vkSpecialBuild relies on those keys being consecutive
  // integers.
  for (const QString &Name : Names)
    for (int Key = vkComments; Key <= vkSpecialBuild; ++Key)
      EXPECT_TRUE(GetVersionInfo(Name, Key).isEmpty()) << Name.toStdString() << " key " << Key;
}

} // namespace

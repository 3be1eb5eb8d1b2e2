// The UDP rotor messages of PstRotator's and N1MM Logger's formats: what each
// kind of datagram reads as, and the malformed ones that are refused.

#include "remote/RotorMessages.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>

namespace {

using TPst = std::vector<TPstCommand>;

// Each case pairs a whole datagram with the commands it must yield, in order. The parse result
// holds either the command list or a QString reason. The cases show that tags match in any letter
// case, blanks and a trailing CRLF are allowed, "85.000000.2" reads as 85, STOP and PARK carry no
// number, and QRA carries its text in the third field.
TEST(RotorMessagesTest, PstMessagesReadAsTheirCommands) {
  struct TCase {
    const char *Datagram;
    // Compared with operator== against the parsed list, so both the order and every field of each
    // command count.
    TPst Expected;
  };
  const TCase Cases[] = {
      {"<PST><AZIMUTH>85</AZIMUTH></PST>", {{TPstCommand::Azimuth, 85, {}}}},
      {"<PST><AZIMUTH>85.000000.2</AZIMUTH></PST>", {{TPstCommand::Azimuth, 85, {}}}},
      {"<pst><azimuth> 359.5 </azimuth></pst>\r\n", {{TPstCommand::Azimuth, 359.5, {}}}},
      {"<PST><STOP>1</STOP></PST>", {{TPstCommand::Stop, 0, {}}}},
      {"<PST><PARK>1</PARK></PST>", {{TPstCommand::Park, 0, {}}}},
      {"<PST><QRA>KN34BJ</QRA></PST>", {{TPstCommand::Locator, 0, "KN34BJ"}}},
      {"<PST>AZ?</PST>", {{TPstCommand::QueryAzimuth, 0, {}}}},
      {"<PST>EL?</PST>", {{TPstCommand::QueryElevation, 0, {}}}},
      {"<pst> el? </pst>", {{TPstCommand::QueryElevation, 0, {}}}},
      // Both axes, in their order.
      {"<PST><ELEVATION>10</ELEVATION><AZIMUTH>0</AZIMUTH></PST>",
       {{TPstCommand::Elevation, 10, {}}, {TPstCommand::Azimuth, 0, {}}}},
      {"<PST><AZIMUTH>174.46</AZIMUTH><Elevation>45.000000.2</Elevation></PST>",
       {{TPstCommand::Azimuth, 174.46, {}}, {TPstCommand::Elevation, 45, {}}}},
      {"<PST><ELEVATION>180</ELEVATION></PST>", {{TPstCommand::Elevation, 180, {}}}},
      {"<PST><ELEVATION>0</ELEVATION></PST>", {{TPstCommand::Elevation, 0, {}}}},
  };
  for (const TCase &Case : Cases) {
    // Tags any failure with the datagram, because one test walks many cases.
    SCOPED_TRACE(Case.Datagram);
    const auto Result = ParsePstMessage(Case.Datagram);
    // The streamed std::get on the QString alternative runs only when the assertion fails, so it
    // prints the refusal reason instead of throwing on a good parse.
    ASSERT_TRUE(std::holds_alternative<TPst>(Result)) << std::get<QString>(Result).toStdString();
    EXPECT_EQ(std::get<TPst>(Result), Case.Expected);
  }
}

// A number field is read whole or not at all: a number in the forms the
// loggers write (a sign, a decimal point or comma, the extra ".digits" group
// a known client appends after the decimals), blanks around it; anything
// else would turn the antenna to what its leading digits happen to say.
TEST(RotorMessagesTest, NumberFieldsAreReadWholeOrRefused) {
  struct TCase {
    QString Text;
    std::optional<double> Expected;
  };
  // A one-character string holding U+0000, built from a QChar because a C string literal would end
  // at the nul.
  const QString Nul(QChar(0));
  // Some traced cases: "174,46" gives 174.46, with the comma taken as the decimal separator.
  // "123.400000.2" drops its trailing ".2" group and gives 123.4. Thirty zeros plus "85" (32
  // characters) is accepted, but 31 zeros plus "85" (33 characters) is refused, so the length cut
  // falls between those two.
  const TCase Cases[] = {
      {"85", 85},
      {"0", 0},
      {"359.5", 359.5},
      {" 359.5 ", 359.5},
      {"\t85\r\n", 85},
      {"+85", 85},
      {"-3.5", -3.5},
      {"007", 7},
      {"8,5", 8.5},
      {"174,46", 174.46},
      {"123.400000.2", 123.4},
      {"85.000000.2", 85},
      {QString(30, u'0') + "85", 85},
      // Not numbers, or more than one.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"north", std::nullopt},
      {"85abc", std::nullopt},
      {"85" + Nul, std::nullopt},
      {Nul + "85", std::nullopt},
      {"8 5", std::nullopt},
      {"85\u00b0", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      // Other notations: exponents, hexadecimal, words for infinities.
      {"1e308", std::nullopt},
      {"1E3", std::nullopt},
      {"8.5e1", std::nullopt},
      {"0x55", std::nullopt},
      {"0X55", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"nan", std::nullopt},
      // A separator needs digits on both sides.
      {".5", std::nullopt},
      {"5.", std::nullopt},
      {"5,", std::nullopt},
      {",5", std::nullopt},
      // The extra group follows decimals after a point only, and only once:
      // "1,234.5" may mean 1234.5.
      {"85.2", 85.2},
      {"85..2", std::nullopt},
      {"85.0.", std::nullopt},
      {"85.0.2.2", std::nullopt},
      {"8,5.2", std::nullopt},
      {"1,234.5", std::nullopt},
      {"1.234,5", std::nullopt},
      // Digits of other scripts.
      {"\u0668\u0665", std::nullopt},
      {"\uff18\uff15", std::nullopt},
      // Too long to be a heading or a band.
      {QString(31, u'0') + "85", std::nullopt},
      {QString(400, u'9'), std::nullopt},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Text.toStdString());
    // RotorNumber yields std::optional<double>. Two empty optionals compare equal, and engaged
    // ones compare by exact double equality, so "174,46" must produce the same double as the
    // literal 174.46.
    EXPECT_EQ(RotorNumber(Case.Text), Case.Expected);
  }
}

// An answer is the axis prefix, a colon and the bare number, with no padding or decimals for these
// whole inputs. The value 180 shows that elevation answers may go past 90.
TEST(RotorMessagesTest, PstQueriesAreAnsweredInWholeDegrees) {
  EXPECT_EQ(PstAzimuthAnswer(85), "AZ:85");
  EXPECT_EQ(PstAzimuthAnswer(0), "AZ:0");
  EXPECT_EQ(PstElevationAnswer(30), "EL:30");
  EXPECT_EQ(PstElevationAnswer(180), "EL:180");
}

TEST(RotorMessagesTest, N1mmMessagesReadAsHeadingBandOrStop) {
  // Takes a const char *, so each literal datagram goes through one call.
  const auto Read = [](const char *Datagram) { return ParseN1mmMessage(Datagram); };
  // The datagram opens with an XML declaration that the parser must pass over. Expected sets only
  // Rotor, GoAzimuth and FreqBandMHz, so the 0.0 offset and bidirectional 0 must parse to whatever
  // defaults the struct's comparison sees.
  auto Result = Read("<?xml version=\"1.0\" "
                     "encoding=\"utf-8\"?>\n<N1MMRotor><rotor>Mast</rotor>"
                     "<goazi>225.0</goazi><offset>0.0</offset><bidirectional>0</bidirectional>"
                     "<freqband>14.0</freqband></N1MMRotor>");
  ASSERT_TRUE(std::holds_alternative<TN1mmRotorMessage>(Result))
      << std::get<QString>(Result).toStdString();
  TN1mmRotorMessage Expected;
  Expected.Rotor = "Mast";
  Expected.GoAzimuth = 225.0;
  Expected.FreqBandMHz = 14.0;
  EXPECT_EQ(std::get<TN1mmRotorMessage>(Result), Expected);

  // In the stop form, rotor and freqband sit inside <stop>. The rotor name keeps its inner space.
  Result = Read("<N1MMRotor><stop><rotor>Tower "
                "2</rotor><freqband>7</freqband></stop></N1MMRotor>");
  ASSERT_TRUE(std::holds_alternative<TN1mmRotorMessage>(Result))
      << std::get<QString>(Result).toStdString();
  EXPECT_TRUE(std::get<TN1mmRotorMessage>(Result).Stop);
  EXPECT_EQ(std::get<TN1mmRotorMessage>(Result).Rotor, "Tower 2");
  // The heading is reported in tenths of a degree after the rotor name: 225.04 × 10 = 2250.4,
  // which is shown as 2250.
  EXPECT_EQ(N1mmHeadingReport("Mast", 225.04), "Mast @ 2250");
}

// Each case picks the parser through N1mm and gives a fragment that the reason must contain. A
// datagram over 2048 bytes is refused even when it is all blanks. A word such as "north" gets the
// range message, since no number comes out of it. A datagram whose only commands are the queries
// "EL?AZ?", or a STOP of 0, has nothing to do.
TEST(RotorMessagesTest, MalformedDatagramsAreRefusedWithTheReason) {
  struct TCase {
    QByteArray Datagram;
    bool N1mm;
    const char *Reason;
  };
  const TCase Cases[] = {
      {QByteArray(3000, 'x'), false, "longer than 2048"},
      {"<PST><AZIMUTH>85</AZIMUTH>", false, "not a <PST>"},
      {"hello", false, "not a <PST>"},
      {"<PST><AZIMUTH>400</AZIMUTH></PST>", false, "not 0 to 360"},
      {"<PST><AZIMUTH>-5</AZIMUTH></PST>", false, "not 0 to 360"},
      {"<PST><AZIMUTH>north</AZIMUTH></PST>", false, "not 0 to 360"},
      {"<PST><ELEVATION>181</ELEVATION></PST>", false, "elevation \"181\" is not 0 to 180"},
      {"<PST><ELEVATION>-1</ELEVATION></PST>", false, "not 0 to 180"},
      {"<PST><AZIMUTH>85</AZIMUTH><ELEVATION>up</ELEVATION></PST>", false, "not 0 to 180"},
      {"<PST>EL?AZ?</PST>", false, "nothing to do"},
      {"<PST><QRA></QRA></PST>", false, "empty locator"},
      {"<PST><STOP>0</STOP></PST>", false, "nothing to do"},
      {"<PST></PST>", false, "nothing to do"},
      {"<N1MMRotor><rotor>Mast</rotor><goazi>85", true, "not well-formed"},
      {"<Other><rotor>Mast</rotor></Other>", true, "not an <N1MMRotor>"},
      {"<N1MMRotor><goazi>85</goazi></N1MMRotor>", true, "no rotor"},
      {"<N1MMRotor><rotor>Mast</rotor><goazi>999</goazi></N1MMRotor>", true, "not 0 to 360"},
      {"<N1MMRotor><rotor>Mast</rotor><goazi>85</goazi><offset>x</offset></"
       "N1MMRotor>",
       true, "offset"},
      {"<N1MMRotor><rotor>Mast</rotor><freqband>-1</freqband></N1MMRotor>", true, "no frequency"},
      {"<N1MMRotor><rotor>Mast</rotor></N1MMRotor>", true, "neither a heading nor a stop"},
      {QByteArray(3000, ' '), true, "longer than 2048"},
  };
  for (const TCase &Case : Cases) {
    // Only the first 60 bytes are traced, which keeps the 3000-byte cases readable.
    SCOPED_TRACE(Case.Datagram.left(60).toStdString());
    // std::get<QString> throws std::bad_variant_access if a case parses instead of being refused,
    // which fails the test.
    const QString Reason = Case.N1mm ? std::get<QString>(ParseN1mmMessage(Case.Datagram))
                                     : std::get<QString>(ParsePstMessage(Case.Datagram));
    // A substring match, so the wording around each fragment may change without breaking the case.
    // The fragments are plain ASCII, so fromLatin1 reads them unchanged.
    EXPECT_TRUE(Reason.contains(QString::fromLatin1(Case.Reason))) << Reason.toStdString();
  }
}

} // namespace

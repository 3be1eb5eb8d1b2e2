// The controller's position reply: any line either gives a reading of at most
// three characters per field or none, and a well-formed reply of either style
// reads its digits.

#include "FuzzSupport.h"

#include "rotator/ControllerLanguage.h"

namespace Lang = ControllerLanguage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const QString Reply = QString::fromLatin1(Bytes(Data, Size));
  if (const std::optional<Lang::TPosition> P = Lang::ParsePosition(Reply)) {
    const int El = P->Elevation.value_or(0);
    // Three characters at most make each reading (a sign may be one of them).
    FUZZ_CHECK(P->Azimuth >= -99 && P->Azimuth <= 999 && El >= -99 && El <= 999,
               "a reading is three characters at most");
  }
  Lang::ParseAzElPosition(Reply);

  // The same digits in both styles read the same.
  if (Size >= 6) {
    const int A = (Data[0] * 256 + Data[1]) % 1000;
    const int E = (Data[2] * 256 + Data[3]) % 1000;
    const QString StyleA =
        QStringLiteral("+0%1+0%2").arg(A, 3, 10, QLatin1Char('0')).arg(E, 3, 10, QLatin1Char('0'));
    const QString StyleB = QStringLiteral("AZ=%1 EL=%2")
                               .arg(A, 3, 10, QLatin1Char('0'))
                               .arg(E, 3, 10, QLatin1Char('0'));
    for (const QString &Line : {StyleA, StyleB}) {
      const std::optional<Lang::TPosition> P = Lang::ParsePosition(Line + Reply.mid(6));
      FUZZ_CHECK(P && P->Azimuth == A && P->Elevation == E,
                 "a well-formed reply reads its digits, whatever follows");
    }
  }
  return 0;
}

/*
 * Reads, checks, edits and writes a control table kept as an XML data packet: a DATAPACKET root
 * whose METADATA declares seven fields and whose ROWDATA holds one ROW element per row, with one
 * attribute per set field. FromXml parses with pugixml, checks the field declarations and refuses
 * packets with unmerged edits, then sends every attribute through SetCtrlValue, the same
 * conversion that edits of single values use. ToXml writes the fixed field list and each row's set
 * fields back, escaping values itself. Load and Save wrap these with file reading and writing and
 * report every failure as a TCtrlTableError. FindFrequency and DefaultRow pick rows by frequency
 * range.
 */
#include "ctrltable/CtrlTable.h"
#include "base/AtomicWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <pugixml.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

const std::array<TCtrlFieldInfo, CtrlFieldCount> FieldInfos = {{
    {"LowerFreq", TCtrlFieldKind::Float, "r8", 0},
    {"UpperFreq", TCtrlFieldKind::Float, "r8", 0},
    {"Rotator", TCtrlFieldKind::Integer, "i4", 0},
    {"Offset", TCtrlFieldKind::Integer, "i4", 0},
    {"Title", TCtrlFieldKind::Text, "string", 8},
    {"Command1", TCtrlFieldKind::Text, "string", 128},
    {"Command2", TCtrlFieldKind::Text, "string", 128},
}};

// The order in which ToXml writes a row's attributes and FromXml reads them.
constexpr TCtrlField AllFields[CtrlFieldCount] = {
    TCtrlField::LowerFreq, TCtrlField::UpperFreq, TCtrlField::Rotator, TCtrlField::Offset,
    TCtrlField::Title,     TCtrlField::Command1,  TCtrlField::Command2};

QString FieldName(TCtrlField Field) { return QString::fromLatin1(CtrlFieldInfo(Field).Name); }

// Used only for file names shown in messages.
QString NativeName(const QString &FileName) { return QDir::toNativeSeparators(FileName); }

// The whole text must be the number; no sign other than a leading minus.
std::optional<double> ParseFloat(const QByteArray &Text) {
  // std::from_chars takes neither leading whitespace nor a '+', so callers trim first; "3.5x"
  // fails because Ptr stops before End, and "1e400" fails with result_out_of_range.
  double Value = 0;
  const char *End = Text.constData() + Text.size();
  const auto [Ptr, Ec] = std::from_chars(Text.constData(), End, Value);
  // from_chars accepts "inf" and "nan", so the isfinite test is what keeps them out.
  if (Text.isEmpty() || Ec != std::errc() || Ptr != End || !std::isfinite(Value))
    return std::nullopt;
  return Value;
}

std::optional<int32_t> ParseInteger(const QByteArray &Text) {
  int32_t Value = 0;
  const char *End = Text.constData() + Text.size();
  // A value outside int32_t, such as "2147483648", gives result_out_of_range and is refused rather
  // than wrapped.
  const auto [Ptr, Ec] = std::from_chars(Text.constData(), End, Value, 10);
  if (Text.isEmpty() || Ec != std::errc() || Ptr != End)
    return std::nullopt;
  return Value;
}

// The number held by a numeric variant, or nothing for a variant of another type.
std::optional<double> NumericVariant(const QVariant &Value) {
  switch (Value.typeId()) {
  case QMetaType::Double:
  case QMetaType::Float:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::Short:
  case QMetaType::UShort:
    // Bool, string and other variants give nothing, so a bool is never taken as 0 or 1.
    return Value.toDouble();
  default:
    return std::nullopt;
  }
}

// Attribute values: the five XML specials as named entities, CR, LF, tab
// and backslash as three-digit character references, everything else as it
// stands.
QByteArray EscapeAttribute(const QString &Text) {
  QString Out;
  // Only a lower bound, since escapes make the text longer; "a\nb" becomes "a&#010;b".
  Out.reserve(Text.size());
  for (const QChar C : Text) {
    switch (C.unicode()) {
    case u'<': Out += u"&lt;"; break;
    case u'>': Out += u"&gt;"; break;
    case u'&': Out += u"&amp;"; break;
    case u'\'': Out += u"&apos;"; break;
    case u'"': Out += u"&quot;"; break;
    case u'\r': Out += u"&#013;"; break;
    case u'\n': Out += u"&#010;"; break;
    case u'\t': Out += u"&#009;"; break;
    case u'\\': Out += u"&#092;"; break;
    default: Out += C; break;
    }
  }
  // UTF-8 bytes, because ToXml hands them to pugixml as a char string.
  return Out.toUtf8();
}

// Collects pugixml's output in memory so that ToXml can return it as one byte array.
struct TByteWriter : pugi::xml_writer {
  QByteArray Data;
  void write(const void *Bytes, size_t Size) override {
    Data.append(static_cast<const char *>(Bytes), static_cast<qsizetype>(Size));
  }
};

// Never returns; the message names the source, so every refusal from the readers below ends the
// whole load.
[[noreturn]] void Refuse(const QString &SourceName, const QString &Reason) {
  throw TCtrlTableError(
      QCoreApplication::translate("TCtrlTable", "\"%1\" is not a control table: %2")
          .arg(SourceName, Reason));
}

// Reads the field list: each of the seven fields must be declared once, with
// its type code and, for texts, its width. Other fields are ignored.
void CheckFields(pugi::xml_node Fields, const QString &SourceName) {
  // One flag per field index, so a second declaration is refused at once and a missing one is
  // found after the loop; name matching is exact and case-sensitive.
  std::array<bool, CtrlFieldCount> Seen{};
  for (pugi::xml_node Field : Fields.children("FIELD")) {
    const QString Name = QString::fromUtf8(Field.attribute("attrname").value());
    for (int I = 0; I < CtrlFieldCount; ++I) {
      const TCtrlFieldInfo &Info = FieldInfos[I];
      if (Name != QLatin1String(Info.Name))
        continue;
      if (Seen[I])
        Refuse(SourceName,
               QCoreApplication::translate("TCtrlTable", "the field \"%1\" is declared twice")
                   .arg(Name));
      Seen[I] = true;
      const QString Type = QString::fromUtf8(Field.attribute("fieldtype").value());
      if (Type != QLatin1String(Info.TypeCode))
        Refuse(SourceName,
               QCoreApplication::translate("TCtrlTable",
                                           "the field \"%1\" has the type \"%2\" instead of \"%3\"")
                   .arg(Name, Type, QLatin1String(Info.TypeCode)));
      if (Info.Kind == TCtrlFieldKind::Text) {
        const QString Width = QString::fromUtf8(Field.attribute("WIDTH").value());
        // The width is compared as trimmed decimal text: " 8" passes for Title, while "08" is
        // refused.
        if (Width.trimmed() != QString::number(Info.Width))
          Refuse(SourceName,
                 QCoreApplication::translate("TCtrlTable",
                                             "the field \"%1\" has the width \"%2\" instead of %3")
                     .arg(Name, Width)
                     .arg(Info.Width));
      }
    }
  }
  for (int I = 0; I < CtrlFieldCount; ++I)
    if (!Seen[I])
      Refuse(SourceName, QCoreApplication::translate("TCtrlTable", "the field \"%1\" is missing")
                             .arg(QLatin1String(FieldInfos[I].Name)));
}

// A data packet may carry edits that were never merged: rows flagged by
// "RowState" (inserted, deleted, the original and the changed version of a
// modified row) and their order in "CHANGE_LOG". Taking such rows as they
// stand would resurrect deleted rows and double modified ones, so the file is
// refused instead; a "RowState" of 0 marks an unchanged row and is harmless.
void CheckNoChangeLog(pugi::xml_node Packet, const QString &SourceName) {
  const pugi::xml_attribute ChangeLog =
      Packet.child("METADATA").child("PARAMS").attribute("CHANGE_LOG");
  // An attribute that is absent or only whitespace counts as no change log.
  if (ChangeLog && !QByteArray(ChangeLog.value()).trimmed().isEmpty())
    Refuse(SourceName, QCoreApplication::translate(
                           "TCtrlTable", "it holds a change log (CHANGE_LOG) of unmerged edits"));
  int RowNumber = 0;
  for (pugi::xml_node Row : Packet.child("ROWDATA").children("ROW")) {
    ++RowNumber;
    const pugi::xml_attribute State = Row.attribute("RowState");
    // A row without RowState, or with "0" after trimming, passes; any other value, such as "4",
    // refuses the whole file.
    if (State && QByteArray(State.value()).trimmed() != "0")
      Refuse(SourceName, QCoreApplication::translate("TCtrlTable",
                                                     "row %1 is an unmerged edit (RowState \"%2\")")
                             .arg(RowNumber)
                             .arg(QString::fromUtf8(State.value())));
  }
}

} // namespace

// what() holds the message as UTF-8, so a reader must decode it with fromUtf8 to get it back
// unchanged.
TCtrlTableError::TCtrlTableError(const QString &Message)
    : std::runtime_error(Message.toUtf8().toStdString()) {}

const TCtrlFieldInfo &CtrlFieldInfo(TCtrlField Field) {
  return FieldInfos[static_cast<size_t>(Field)];
}

// --- Rows ---------------------------------------------------------------------------

bool TCtrlRow::IsEmpty() const { return *this == TCtrlRow(); }

// Both bounds are inclusive and both must be set: a row from 14.0 to 14.35 holds 14.35, and a row
// missing either bound holds nothing.
bool TCtrlRow::Holds(double Freq) const {
  return LowerFreq && UpperFreq && *LowerFreq <= Freq && *UpperFreq >= Freq;
}

QVariant TCtrlRow::Value(TCtrlField Field) const {
  // An unset field becomes an invalid QVariant, which ToXml takes as a sign to write no attribute.
  auto Wrap = [](const auto &Opt) { return Opt ? QVariant(*Opt) : QVariant(); };
  switch (Field) {
  case TCtrlField::LowerFreq: return Wrap(LowerFreq);
  case TCtrlField::UpperFreq: return Wrap(UpperFreq);
  // The int32_t value is wrapped as int so that callers see the variant type Int.
  case TCtrlField::Rotator: return Rotator ? QVariant(int(*Rotator)) : QVariant();
  case TCtrlField::Offset: return Offset ? QVariant(int(*Offset)) : QVariant();
  case TCtrlField::Title: return Wrap(Title);
  case TCtrlField::Command1: return Wrap(Command1);
  case TCtrlField::Command2: return Wrap(Command2);
  }
  return QVariant();
}

int CtrlTextWidth(const QString &Text) {
  int Width = 0;
  for (const char32_t C : Text.toUcs4())
    Width += (C < 0x80 || (C >= 0xFF61 && C <= 0xFF9F)) ? 1 : 2;
  return Width;
}

// Returns an empty string on success or a translated reason on failure, and changes Row only on
// success; when TooLong is given, an overlong text is stored and flagged instead of refused.
QString SetCtrlValue(TCtrlRow &Row, TCtrlField Field, const QVariant &Value, bool *TooLong) {
  const TCtrlFieldInfo &Info = CtrlFieldInfo(Field);
  const QString Name = FieldName(Field);
  const bool IsText = Value.typeId() == QMetaType::QString;
  const QString Text = IsText ? Value.toString() : QString();
  // Clearing sets the field to empty: an invalid or null variant, an empty text for a text field,
  // or a whitespace-only text for a number field; a text field keeps whitespace-only text as it
  // stands.
  const bool Clear = !Value.isValid() || Value.isNull() ||
                     (IsText && (Info.Kind == TCtrlFieldKind::Text ? Text.isEmpty()
                                                                   : Text.trimmed().isEmpty()));

  switch (Info.Kind) {
  case TCtrlFieldKind::Float: {
    std::optional<double> Number;
    if (!Clear) {
      // Text is trimmed and parsed; a numeric variant is taken as it is.
      Number = IsText ? ParseFloat(Text.trimmed().toUtf8()) : NumericVariant(Value);
      // The isfinite test also catches NaN or infinite double variants, which bypass ParseFloat.
      if (!Number || !std::isfinite(*Number))
        return QCoreApplication::translate("TCtrlTable",
                                           "\"%1\" is not a valid floating point value for %2")
            .arg(Value.toString(), Name);
    }
    (Field == TCtrlField::LowerFreq ? Row.LowerFreq : Row.UpperFreq) = Number;
    return QString();
  }
  case TCtrlFieldKind::Integer: {
    std::optional<int32_t> Number;
    if (!Clear) {
      if (IsText) {
        Number = ParseInteger(Text.trimmed().toUtf8());
      } else if (const std::optional<double> D = NumericVariant(Value);
                 D && std::trunc(*D) == *D && *D >= std::numeric_limits<int32_t>::min() &&
                 *D <= std::numeric_limits<int32_t>::max()) {
        // Only a whole value inside int32_t gets here: 3.0 gives 3, while 3.5 or 3e9 are refused
        // by the test above.
        Number = static_cast<int32_t>(*D);
      }
      if (!Number)
        return QCoreApplication::translate("TCtrlTable",
                                           "\"%1\" is not a valid whole number for %2")
            .arg(Value.toString(), Name);
    }
    (Field == TCtrlField::Rotator ? Row.Rotator : Row.Offset) = Number;
    return QString();
  }
  case TCtrlFieldKind::Text: {
    std::optional<QString> Stored;
    if (!Clear) {
      if (!Value.canConvert<QString>())
        return QCoreApplication::translate("TCtrlTable", "The value is not a text for %1")
            .arg(Name);
      // A value whose text conversion is empty leaves the field unset.
      if (const QString S = Value.toString(); !S.isEmpty())
        Stored = S;
      // Without TooLong an overlong text is an error and Row stays unchanged; with it, FromXml
      // loads the text anyway and lists it in its note.
      if (Stored && CtrlTextWidth(*Stored) > Info.Width) {
        if (!TooLong)
          return QCoreApplication::translate("TCtrlTable", "%1 holds at most %2 bytes")
              .arg(Name)
              .arg(Info.Width);
        *TooLong = true;
      }
    }
    (Field == TCtrlField::Title ? Row.Title
     : Field == TCtrlField::Command1 ? Row.Command1
                                     : Row.Command2) = Stored;
    return QString();
  }
  }
  return QString();
}

QString CtrlFloatText(double Value) {
  // Fixed notation needs up to 309 digits before and 324 after the point.
  char Buffer[800];
  // Fixed notation with the shortest digits that read back to the same double: 14.35 gives "14.35"
  // and 1e21 gives "1000000000000000000000".
  const auto [Ptr, Ec] = std::to_chars(Buffer, Buffer + sizeof Buffer, Value,
                                       std::chars_format::fixed);
  // A failed conversion yields an empty string.
  return QString::fromLatin1(Buffer, Ec == std::errc() ? Ptr - Buffer : 0);
}

// --- Table --------------------------------------------------------------------------

const TCtrlRow *TCtrlTable::FindFrequency(double Freq) const {
  // The frequency as 15 significant digits: a binary neighbour of a decimal
  // bound (0.1 + 0.2 for 0.3) counts as that bound.
  char Buffer[64];
  const auto Written =
      std::to_chars(Buffer, Buffer + sizeof Buffer, Freq, std::chars_format::general, 15);
  double F = Freq;
  // If the conversion fails, F keeps Freq, because from_chars leaves the value untouched on error.
  std::from_chars(Buffer, Written.ptr, F);
  // Rows are tried in order, so with overlapping ranges the first matching row wins.
  for (const TCtrlRow &Row : Rows)
    if (Row.Holds(F))
      return &Row;
  return nullptr;
}

const TCtrlRow *TCtrlTable::DefaultRow() const {
  for (const TCtrlRow &Row : Rows)
    if (Row.LowerFreq == 0.0 && Row.UpperFreq == 0.0)
      return &Row;
  return nullptr;
}

QByteArray TCtrlTable::ToXml() const {
  pugi::xml_document Document;
  pugi::xml_node Declaration = Document.append_child(pugi::node_declaration);
  Declaration.append_attribute("version") = "1.0";
  Declaration.append_attribute("encoding") = "UTF-8";
  Declaration.append_attribute("standalone") = "yes";

  pugi::xml_node Packet = Document.append_child("DATAPACKET");
  // The packet version is fixed; nothing in FromXml checks it.
  Packet.append_attribute("Version") = "2.0";
  pugi::xml_node Metadata = Packet.append_child("METADATA");
  pugi::xml_node Fields = Metadata.append_child("FIELDS");
  for (const TCtrlFieldInfo &Info : FieldInfos) {
    pugi::xml_node Field = Fields.append_child("FIELD");
    Field.append_attribute("attrname") = Info.Name;
    Field.append_attribute("fieldtype") = Info.TypeCode;
    if (Info.Kind == TCtrlFieldKind::Text)
      Field.append_attribute("WIDTH") = Info.Width;
  }
  // PARAMS stays empty, so a written file never carries a CHANGE_LOG that CheckNoChangeLog would
  // refuse.
  Metadata.append_child("PARAMS");

  // Values are escaped here and written without pugixml's own escaping,
  // which would use other forms for CR, LF and tab and none for the
  // apostrophe and the backslash.
  pugi::xml_node RowData = Packet.append_child("ROWDATA");
  for (const TCtrlRow &Row : Rows) {
    pugi::xml_node Element = RowData.append_child("ROW");
    for (TCtrlField Field : AllFields) {
      const QVariant Value = Row.Value(Field);
      // Unset fields get no attribute, so reading the file back leaves them unset.
      if (!Value.isValid())
        continue;
      QByteArray Text;
      switch (CtrlFieldInfo(Field).Kind) {
      // Fixed notation is plain ASCII, so Latin-1 loses nothing.
      case TCtrlFieldKind::Float: Text = CtrlFloatText(Value.toDouble()).toLatin1(); break;
      case TCtrlFieldKind::Integer: Text = QByteArray::number(Value.toInt()); break;
      case TCtrlFieldKind::Text: Text = EscapeAttribute(Value.toString()); break;
      }
      Element.append_attribute(CtrlFieldInfo(Field).Name) = Text.constData();
    }
  }

  TByteWriter Writer;
  // format_no_escapes keeps the escapes of EscapeAttribute as they are, so they are not escaped a
  // second time; output is always UTF-8 with two-space indentation.
  Document.save(Writer, "  ", pugi::format_indent | pugi::format_no_escapes,
                pugi::encoding_utf8);
  return Writer.Data;
}

TCtrlTable TCtrlTable::FromXml(const QByteArray &Xml, const QString &SourceName) {
  pugi::xml_document Document;
  const pugi::xml_parse_result Result = Document.load_buffer(
      Xml.constData(), static_cast<size_t>(Xml.size()), pugi::parse_default, pugi::encoding_auto);
  if (!Result)
    Refuse(SourceName, QCoreApplication::translate("TCtrlTable", "%1 at byte %2")
                           .arg(QString::fromUtf8(Result.description()))
                           .arg(Result.offset));

  // A document without an element gives an empty name here and is refused as not DATAPACKET.
  const pugi::xml_node Packet = Document.document_element();
  if (QByteArray(Packet.name()) != "DATAPACKET")
    Refuse(SourceName,
           QCoreApplication::translate("TCtrlTable", "the root element is not DATAPACKET"));
  // Without METADATA or FIELDS the null node has no children, and the first field is reported
  // missing.
  CheckFields(Packet.child("METADATA").child("FIELDS"), SourceName);
  CheckNoChangeLog(Packet, SourceName);

  TCtrlTable Table;
  QStringList Long;
  int RowNumber = 0;
  // Text and comment nodes between rows are skipped; any element other than ROW is refused.
  for (pugi::xml_node Element : Packet.child("ROWDATA").children()) {
    if (Element.type() != pugi::node_element)
      continue;
    if (QByteArray(Element.name()) != "ROW")
      Refuse(SourceName,
             QCoreApplication::translate("TCtrlTable", "ROWDATA holds the element \"%1\"")
                 .arg(QString::fromUtf8(Element.name())));
    ++RowNumber;
    TCtrlRow Row;
    for (TCtrlField Field : AllFields) {
      const pugi::xml_attribute Attribute = Element.attribute(CtrlFieldInfo(Field).Name);
      // A missing attribute leaves that field unset.
      if (!Attribute)
        continue;
      bool TooLong = false;
      const QString Reason =
          SetCtrlValue(Row, Field, QString::fromUtf8(Attribute.value()), &TooLong);
      if (!Reason.isEmpty())
        Refuse(SourceName,
               QCoreApplication::translate("TCtrlTable", "row %1: %2").arg(RowNumber).arg(Reason));
      if (TooLong)
        Long << QCoreApplication::translate("TCtrlTable", "row %1: %2 (at most %3 bytes)")
                    .arg(RowNumber)
                    .arg(QLatin1String(CtrlFieldInfo(Field).Name))
                    .arg(CtrlFieldInfo(Field).Width);
    }
    Table.Rows.push_back(std::move(Row));
  }
  // The note is set only when some text was too long; loading still succeeds.
  if (!Long.isEmpty())
    Table.FLoadNote = QCoreApplication::translate(
                          "TCtrlTable", "Some texts in \"%1\" are longer than their fields allow; "
                                        "they were loaded as they are:\n%2")
                          .arg(SourceName, Long.join(u'\n'));
  return Table;
}

void TCtrlTable::Load(const QString &FileName) {
  // The table is cleared first, so a failed load leaves it empty rather than half-filled or as it
  // was before.
  Rows.clear();
  FLoadNote.clear();
  QFile File(FileName);
  // A missing file is not an error: it loads as an empty table.
  if (!File.exists())
    return;
  if (!File.open(QIODevice::ReadOnly))
    throw TCtrlTableError(
        QCoreApplication::translate("TCtrlTable", "Cannot read the control table \"%1\": %2")
            .arg(NativeName(FileName), File.errorString()));
  const QByteArray Data = File.readAll();
  // readAll reports no failure itself, so the file's error state is checked after it.
  if (File.error() != QFileDevice::NoError)
    throw TCtrlTableError(
        QCoreApplication::translate("TCtrlTable", "Cannot read the control table \"%1\": %2")
            .arg(NativeName(FileName), File.errorString()));
  *this = FromXml(Data, NativeName(FileName));
}

void TCtrlTable::Save(const QString &FileName) const {
  QString Error;
  // Any failure to write throws with the reason given by WriteFileAtomically.
  if (!WriteFileAtomically(FileName, ToXml(), &Error))
    throw TCtrlTableError(
        QCoreApplication::translate("TCtrlTable", "Cannot write the control table \"%1\": %2")
            .arg(NativeName(FileName), Error));
}

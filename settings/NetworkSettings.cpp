/*
 * Reads and writes the "/Network" section key by key through a TSettingsStore. Reading starts from
 * a default TNetworkSettings and replaces a field only when the stored value passes its check (a
 * port within 0 to 65535, text not empty after trimming); a rejected port is noted in Problems
 * through TKeyReader. Writing opens the section with creation, writes every field and closes it.
 * Load and Save each wrap these on a store built from the file name, and Save then calls
 * UpdateFile.
 */
#include "settings/NetworkSettings.h"

#include "settings/SettingsDocument.h"
#include "settings/SettingsStore.h"

#include <algorithm>

namespace {

// Key names shared by the reader and the writer, so both use the same text.
const QString EnableKey = QStringLiteral("RotctldEnable");
const QString PortKey = QStringLiteral("RotctldPort");
const QString AddressKey = QStringLiteral("RotctldAddress");

} // namespace

TNetworkSettings ReadNetworkSettings(TSettingsStore &Ini, TLoadProblems &Problems) {
  TNetworkSettings Settings;
  // A missing section gives the all-default settings with nothing noted; OpenNode gets false, so
  // reading never creates the section.
  if (!Ini.NodeExists(NetworkSection))
    return Settings;
  Ini.OpenNode(NetworkSection, false);
  TKeyReader Keys(Ini, Ini.CurrentNode(), NetworkSection, Problems);
  const TNetworkSettings Defaults;

  Settings.RotctldEnable = Keys.Bool(EnableKey, Defaults.RotctldEnable);
  const int Port = Keys.Integer(PortKey, Defaults.RotctldPort);
  // A port of 70000, for example, is noted as "70000 is not a port number" and the field keeps
  // 4533.
  if (Port >= 0 && Port <= 65535)
    Settings.RotctldPort = Port;
  else
    Keys.Note(PortKey, QStringLiteral("%1 is not a port number").arg(Port));
  const QString Address = Keys.String(AddressKey, Defaults.RotctldAddress);
  if (!Address.trimmed().isEmpty())
    Settings.RotctldAddress = Address.trimmed();

  // The field's current value, still its default here, is the fallback for a missing key, so a
  // rejected port leaves that default in place.
  const auto ReadPort = [&](const QString &Key, int &Value) {
    const int Port = Keys.Integer(Key, Value);
    if (Port >= 0 && Port <= 65535)
      Value = Port;
    else
      Keys.Note(Key, QStringLiteral("%1 is not a port number").arg(Port));
  };
  // Text that is empty after trimming keeps the field's current value.
  const auto ReadText = [&](const QString &Key, QString &Value) {
    const QString Text = Keys.String(Key, Value).trimmed();
    if (!Text.isEmpty())
      Value = Text;
  };
  Settings.PstEnable = Keys.Bool(QStringLiteral("PstEnable"), Defaults.PstEnable);
  ReadPort(QStringLiteral("PstPort"), Settings.PstPort);
  // Values below -1 are raised to -1 without a note (-5 gives -1); there is no upper bound here.
  Settings.PstRotator = std::max(-1, Keys.Integer(QStringLiteral("PstRotator"), Defaults.PstRotator));
  Settings.N1mmEnable = Keys.Bool(QStringLiteral("N1mmEnable"), Defaults.N1mmEnable);
  ReadPort(QStringLiteral("N1mmPort"), Settings.N1mmPort);
  ReadPort(QStringLiteral("N1mmStatusPort"), Settings.N1mmStatusPort);
  ReadText(QStringLiteral("UdpAddress"), Settings.UdpAddress);
  Settings.RigctldEnable = Keys.Bool(QStringLiteral("RigctldEnable"), Defaults.RigctldEnable);
  ReadText(QStringLiteral("RigctldHost"), Settings.RigctldHost);
  ReadPort(QStringLiteral("RigctldPort"), Settings.RigctldPort);
  Settings.WebEnable = Keys.Bool(QStringLiteral("WebEnable"), Defaults.WebEnable);
  ReadPort(QStringLiteral("WebPort"), Settings.WebPort);
  ReadText(QStringLiteral("WebAddress"), Settings.WebAddress);
  // These three have no default to fall back on, so an empty or missing value is kept as empty.
  Settings.WebPassword = Keys.String(QStringLiteral("WebPassword"), QString()).trimmed();
  Settings.WebCertificate = Keys.String(QStringLiteral("WebCertificate"), QString()).trimmed();
  Settings.WebKey = Keys.String(QStringLiteral("WebKey"), QString()).trimmed();
  return Settings;
}

void WriteNetworkSettings(TSettingsStore &Ini, const TNetworkSettings &Settings) {
  // true creates the section when it is missing.
  Ini.OpenNode(NetworkSection, true);
  Ini.WriteBool(EnableKey, Settings.RotctldEnable);
  Ini.WriteInteger(PortKey, Settings.RotctldPort);
  Ini.WriteString(AddressKey, Settings.RotctldAddress);
  Ini.WriteBool(QStringLiteral("PstEnable"), Settings.PstEnable);
  Ini.WriteInteger(QStringLiteral("PstPort"), Settings.PstPort);
  Ini.WriteInteger(QStringLiteral("PstRotator"), Settings.PstRotator);
  Ini.WriteBool(QStringLiteral("N1mmEnable"), Settings.N1mmEnable);
  Ini.WriteInteger(QStringLiteral("N1mmPort"), Settings.N1mmPort);
  Ini.WriteInteger(QStringLiteral("N1mmStatusPort"), Settings.N1mmStatusPort);
  Ini.WriteString(QStringLiteral("UdpAddress"), Settings.UdpAddress);
  Ini.WriteBool(QStringLiteral("RigctldEnable"), Settings.RigctldEnable);
  Ini.WriteString(QStringLiteral("RigctldHost"), Settings.RigctldHost);
  Ini.WriteInteger(QStringLiteral("RigctldPort"), Settings.RigctldPort);
  Ini.WriteBool(QStringLiteral("WebEnable"), Settings.WebEnable);
  Ini.WriteInteger(QStringLiteral("WebPort"), Settings.WebPort);
  Ini.WriteString(QStringLiteral("WebAddress"), Settings.WebAddress);
  Ini.WriteString(QStringLiteral("WebPassword"), Settings.WebPassword);
  Ini.WriteString(QStringLiteral("WebCertificate"), Settings.WebCertificate);
  Ini.WriteString(QStringLiteral("WebKey"), Settings.WebKey);
  Ini.CloseNode();
}

TNetworkSettings LoadNetworkSettings(const QString &XmlName, TLoadProblems &Problems) {
  TSettingsStore Ini(XmlName);
  return ReadNetworkSettings(Ini, Problems);
}

void SaveNetworkSettings(const QString &XmlName, const TNetworkSettings &Settings) {
  TSettingsStore Ini(XmlName);
  WriteNetworkSettings(Ini, Settings);
  Ini.UpdateFile();
}

/*
 * Builds the list of serial ports an operator can pick from. AvailableSerialPorts asks Qt for
 * device paths and hands them, with the by-id folder, to SerialPortChoices. That function places
 * each symbolic link right after the device it resolves to. DefaultSerialPort takes the first
 * choice or a fallback name for the platform.
 */
#include "serial/PortList.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>

QStringList SerialPortChoices(const QStringList &Devices, const QString &LinkFolder) {
  // The links by the device they lead to, each device's in name order.
  QMap<QString, QStringList> LinksOf;
  const QFileInfoList Entries = QDir(LinkFolder).entryInfoList(
      QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo &Entry : Entries) {
    const QString Target = Entry.canonicalFilePath();
    // A dangling link has an empty canonical path and is skipped.
    if (Entry.isSymLink() && !Target.isEmpty())
      LinksOf[Target] << Entry.absoluteFilePath();
  }
  QStringList Choices;
  for (const QString &Device : Devices) {
    Choices << Device;
    const QString Real = QFileInfo(Device).canonicalFilePath();
    // take removes the links it returns from the map, so the last loop adds only links to devices
    // not in Devices. A device path that can't be resolved gets no links.
    if (!Real.isEmpty())
      Choices << LinksOf.take(Real);
  }
  for (const QStringList &Links : std::as_const(LinksOf))
    Choices << Links;
  return Choices;
}

QStringList AvailableSerialPorts() {
  QStringList Devices;
  for (const QSerialPortInfo &Info : QSerialPortInfo::availablePorts())
    Devices << Info.systemLocation();
  return SerialPortChoices(Devices, QStringLiteral("/dev/serial/by-id"));
}

QString DefaultSerialPort(const QStringList &Found) {
  if (!Found.isEmpty())
    return Found.first();
#ifdef Q_OS_WIN
  return QStringLiteral("COM3");
#else
  return QStringLiteral("/dev/ttyUSB0");
#endif
}

QString DefaultSerialPort() { return DefaultSerialPort(AvailableSerialPorts()); }

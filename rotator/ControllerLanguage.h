#pragma once
// The rotator controller's language: what the driver says to a controller
// and what it makes of the controller's answers, as pure functions.
//
// Commands are short upper-case texts; on the line each one is followed by a
// CR (Line). The three models ("GS-232A", "GS-232B", "KELVANE") share the
// command set and the position replies and differ only in the command that
// tells the controller where the middle of the rotator's travel lies.
//
// A position reply comes in one of two styles: "+0aaa" or "+0aaa+0eee", and
// "AZ=aaa" or "AZ=aaa EL=eee" (one or more blanks before "EL="), where aaa
// and eee are three characters each read as a signed decimal number
// (leading blanks allowed). A reply is a reading only when its azimuth is:
// garbled, truncated or empty replies give no reading, never a made-up 0.
// The elevation is read from what there is of it, since the position read
// ends after PositionReplyLen characters ("AZ=123 EL=145" arrives as
// "AZ=123 EL=1" and reads an elevation of 1).
//
// Command lists (the operator's command texts, the lists run before
// movements and after stops) are read here too: split into items
// (SplitCommandList) and each item read as what it asks for (ReadListItem).
//
// No state, no port: every function may be called from any thread.

#include "rotator/RotatorSettings.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace ControllerLanguage {

enum class TModel { Gs232A, Gs232B, Kelvane };

// The model named Name, compared exactly, case included; any other name
// (empty, "gs-232b") speaks as "GS-232A".
TModel ModelNamed(const QString &Name);

enum class TTurn { Cw, Ccw, Up, Down };

// A position reply is read up to this many characters: "AZ=aaa EL=e".
constexpr int PositionReplyLen = 11;
// A controller with an elevation axis answers "C2" with its whole reply
// ("AZ=aaa  EL=eee" and its line end are 16 characters): read up to this
// many, ending at the line end, so the elevation is never cut off.
constexpr int AzElReplyLen = 24;
// The "GS-232B" centre command is answered by a listing, of which this many
// characters are read and thrown away.
constexpr int ListingReplyLen = 30;

// The answer to a command is read up to this many characters: a bare CR
// when the controller takes it, "?>" and a line end when it refuses it,
// behind the answers of commands written just before it.
constexpr int AnswerReplyLen = 16;

// The command as it goes on the line: the text and a CR.
QString Line(const QString &Command);

// Sent by every opening, in order: "K0" only by the first opening of a
// driver, then "S" and "I0".
QStringList OpenCommands(bool FirstOpening);
// The centre-position command, sent after the opening commands and whenever
// the centre changes while open: "ZN" or "ZS" for "KELVANE", "H3" for
// "GS-232B" (whatever the centre), none for "GS-232A".
std::optional<QString> CenterCommand(TModel Model, TCenterPosition Centre);
// The centre-position command is answered by a listing (ListingReplyLen).
bool CenterCommandAnswers(TModel Model);
// Sent by closing: nothing but the CR of Line.
QString CloseCommand();

// The position query: "C2" when the controller has an elevation axis, else "C".
QString PollCommand(bool Elevation);
// "R", "L", "U", "D".
QString TurnCommand(TTurn Turn);
// "S": both axes stop.
QString StopCommand();
// "E": the elevation axis stops, the azimuth turns on.
QString StopElevationCommand();
// "B": the elevation query, answered "+0eee" or "EL=eee".
QString ElevationQuery();
// "M" + the target in controller degrees, zero-padded to three digits
// ("M005", "M450"). Target is already in the rotation range (0 to 450).
QString GoToAzimuth(int Target);
// "W" + azimuth + blank + elevation, each as in GoToAzimuth ("W090 045").
QString GoToAzimuthElevation(int Azimuth, int Elevation);
// "P36" or "P45".
QString RangeCommand(TAzimuthAngle Range);
// "X" + the first character of Speed ("1" to "4"); none for an empty Speed.
std::optional<QString> SpeedCommand(const QString &Speed);

// A position reading in controller degrees, as the controller reported it.
struct TPosition {
  int Azimuth = 0;
  // Absent when the reply carries no elevation, or none that is a number.
  std::optional<int> Elevation;

  friend bool operator==(const TPosition &, const TPosition &) = default;
};

// The reading in a position reply, its line end (CR, LF) included or not;
// none for a reply whose azimuth is garbled, cut short or missing. Text after
// a complete reply is ignored.
std::optional<TPosition> ParsePosition(QStringView Reply);

// The reading in a whole reply to "C2" (read with AzElReplyLen), where a cut
// elevation is a fault of the line rather than the read: a reply that starts
// an elevation ("+0", "EL=") without three characters that make a number is
// no reading at all; an azimuth-only reply reads the azimuth and no
// elevation (the last elevation stands). Otherwise as ParsePosition.
std::optional<TPosition> ParseAzElPosition(QStringView Reply);

// The last answer in Answers is a refusal: "?>" (with its line end, CR LF
// or CR, or none) after the bare CRs of commands taken. Answers that end
// with a bare CR, or hold no answer at all, are no refusal: the command
// written last is answered last.
bool AnswerRefused(QStringView Answers);

// The elevation in a reply to "B": "+0eee" or "EL=eee", line end included or
// not; none for anything else.
std::optional<int> ParseElevation(QStringView Reply);


// --- Command lists -------------------------------------------------------------

// Splits a command list into its items. Items end at a comma, a blank or a
// control character; blanks and control characters between items are
// skipped. An item that starts with a double quote runs to the next lone
// double quote (two double quotes stand for one inside it). Two commas in a
// row give an empty item, and so does a comma that ends the text. A NUL ends
// the text.
QStringList SplitCommandList(QString Text);

// The items of a command list as they are run: a to z upper-cased (nothing
// else: the rest goes to the line as typed), then split.
QStringList CommandListItems(const QString &List);

// What one item of a command list asks for.
enum class TItemKind {
  // "WAIT" + milliseconds: a pause of the rest of the list; a pause of 0,
  // a negative one or one whose digits don't read sends nothing and waits
  // for nothing.
  Wait,
  // "L", "R", "M...", "U", "D": a movement, run after the before-movement
  // list.
  Movement,
  // "S...": a stop, followed by the after-stop list.
  Stop,
  // "Y" + relay digit + state: a relay of the relay box, also sent as typed.
  Relay,
  // Anything else, sent as typed.
  Other,
};

struct TListItem {
  TItemKind Kind = TItemKind::Other;
  // The item as it goes on the line, without its CR.
  QString Text;
  // Wait: the pause in milliseconds, 0 for none.
  int WaitMs = 0;
  // Relay: the relay's index from 0 ("Y1..." is 0; "Y0...", a missing or
  // non-digit relay give -1, which no relay has), and whether it goes on
  // (the third character is "1").
  int Relay = -1;
  bool RelayOn = false;
  // A stop or a turn by hand: the rotator no longer heads for the target
  // it was sent to, of the azimuth ("S", "A", "L", "R") or of the elevation
  // ("S", "E", "U", "D").
  bool EndsAzimuthTarget = false;
  bool EndsElevationTarget = false;

  friend bool operator==(const TListItem &, const TListItem &) = default;
};

// The item Item (as CommandListItems gives it) read.
TListItem ReadListItem(const QString &Item);

} // namespace ControllerLanguage

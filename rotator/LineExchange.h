#pragma once
// The line's exchange: the serial line of one controller and the one ordered
// queue of the steps that go over it: writes, caller reads (up to a length,
// with the port's read bounds) and polls (the position query and the read of
// its reply line).
//
// Invariants:
// - One step at a time, in the order asked for. A write is one step that
//   ends as soon as its bytes are handed to the port; a read or a poll holds
//   the line until its reply is in or its time is up, and the steps behind
//   it wait.
// - A write that comes at once (WriteAtOnce, for a stop) waits for nothing:
//   the writes queued so far go out first, in order, then it; queued reads
//   and polls keep their places.
// - Stale input is cleared before every exchange: a poll clears the input
//   before its query, and the first write after a read or a poll clears
//   what came after that read ended, so a late line end of one exchange
//   never leads the reply of the next.
// - Every open and close starts a new period: the steps of an earlier
//   period never run, and their callers are told from the event loop (a
//   read or a poll with an empty reply); a read under way ends with what
//   the port has when it closes.
//
// Threading: main thread only. Nothing here waits: every read ends through
// its callback, from the event loop. A port failure during a step is
// reported by the port's handlers (which may close or even free the
// exchange's owner); the exchange then stops where it is.

#include "serial/SerialLine.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class TLineExchange : public QObject {
  Q_OBJECT
public:
  using TReplyDone = std::function<void(const QString &Reply)>;

  explicit TLineExchange(QObject *Owner = nullptr);
  // Drops the queue (its callers told from the event loop) and frees the
  // port without sending anything.
  ~TLineExchange() override;

  // The port, for its settings, its handlers and its state.
  TSerialLine &Line() { return *FPort; }
  const TSerialLine &Line() const { return *FPort; }

  // Opens the port for exchanges (replies are read only right after their
  // query; anything else is thrown away) and clears it; true when it is
  // open. A new period begins.
  bool Open();
  // The writes still queued go out, then LastText; the input is discarded
  // and the port closed, which lets the written bytes leave the line first
  // (see TComPortBase::Draining). The reads and polls queued end empty.
  void Close(const QString &LastText);
  // Ends the period without sending anything and closes the port when it is
  // open (a failed port, an owner going away).
  void Abandon();
  bool Connected() const { return FPort->Connected(); }
  // Nothing under way and nothing queued.
  bool Idle() const { return FUnderWay == TKind::None && FQueue.empty(); }

  // Writes Text once the steps before it are done (at once when the line is
  // idle). False when the port is closed, or failed or closed by this write.
  bool Write(const QString &Text);
  // Writes the queued writes and then Text at once, whatever step is under
  // way. False as Write.
  bool WriteAtOnce(const QString &Text);
  // Reads up to Len characters once the steps before it are done, and hands
  // them to Done. A read whose Wanted says no when its turn comes is not
  // made: it holds nothing, and Done gets an empty reply from the event loop.
  void Read(int Len, TReplyDone Done, std::function<bool()> Wanted = {});
  // Once the steps before it are done: clears the input, writes Query and
  // reads one reply line of up to Len characters. Line ends that lead the
  // reply (of earlier commands) are skipped, with a further read while
  // BudgetMs since the query have not passed. Done gets the reply without
  // them.
  void Poll(const QString &Query, int Len, int BudgetMs, TReplyDone Done);

signals:
  // Forwarded from the port: what the close wrote has left, or was given up.
  void DrainEnded();

private:
  enum class TKind { None, Write, Read, Poll };
  struct TStep {
    TKind Kind = TKind::None;
    QString Text;
    int Len = 0;
    int BudgetMs = 0;
    TReplyDone Done;
    std::function<bool()> Wanted;
  };

  // Runs the queued steps while nothing holds the line.
  void Advance();
  // Writes Text now (clearing stale input first); false when the port is
  // gone, closed, or the period ended meanwhile.
  bool SendNow(const QString &Text);
  using THolder = std::shared_ptr<TReplyDone>;
  void StartRead(TStep Step);
  void StartPoll(TStep Step);
  void ReadPollLine(uint64_t Period, const THolder &Caller);
  void PollLineRead(uint64_t Period, const THolder &Caller, const QString &Line);
  // The step under way of Period has its reply: the line is free for the
  // next steps, then its caller gets the reply. A step of an earlier period
  // only tells its caller.
  void EndStep(uint64_t Period, const THolder &Caller, const QString &Reply);
  // EndStep with an empty reply, from the event loop (a read the port
  // would not start).
  void EndLater(uint64_t Period, const THolder &Caller);
  // Starts a new period: the queue is dropped, its callers told from the
  // event loop.
  void NewPeriod();

  TSerialLine *FPort;
  std::deque<TStep> FQueue;
  TKind FUnderWay = TKind::None;
  // The caller of the read or poll under way.
  THolder FCaller;
  // The poll under way: the time its reply may take.
  QDeadlineTimer FPollBudget;
  int FPollLen = 0;
  // Input that came after the last read ended belongs to that exchange.
  bool FStaleInput = false;
  uint64_t FPeriod = 0;
};

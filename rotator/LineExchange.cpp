#include "rotator/LineExchange.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <utility>

namespace {

// The caller of a read or a poll, told once: by the end of its step, or
// with an empty reply when its period ends first.
using THolder = std::shared_ptr<TLineExchange::TReplyDone>;

void Call(const THolder &Holder, const QString &Reply) {
  if (TLineExchange::TReplyDone Done = std::exchange(*Holder, nullptr))
    Done(Reply);
}

// Tells the caller from the event loop: an end of period must not call back
// into the code that ended it.
void TellLater(const THolder &Holder) {
  if (!*Holder || !QCoreApplication::instance())
    return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [Holder] { Call(Holder, QString()); }, Qt::QueuedConnection);
}

} // namespace

TLineExchange::TLineExchange(QObject *Owner) : QObject(Owner), FPort(new TSerialLine(this)) {
  connect(FPort, &TComPortBase::DrainEnded, this, &TLineExchange::DrainEnded);
}

TLineExchange::~TLineExchange() {
  NewPeriod();
  // The port's destruction drops the callback of the step under way.
  if (FCaller)
    TellLater(FCaller);
  // Freeing the port sends nothing and reports nothing.
  FPort->OnException = [](QObject *, TComExceptions, const QString &, int64_t, const QString &) {};
  FPort->OnError = [](QObject *, TComErrors) {};
  delete FPort;
}

void TLineExchange::NewPeriod() {
  ++FPeriod;
  FUnderWay = TKind::None;
  FStaleInput = false;
  for (TStep &Step : std::exchange(FQueue, {}))
    if (Step.Done)
      TellLater(std::make_shared<TReplyDone>(std::move(Step.Done)));
}

bool TLineExchange::Open() {
  NewPeriod();
  QPointer<TLineExchange> Self(this);
  // Replies are read only right after their query; anything else that
  // arrives is thrown away by the port.
  FPort->SetDelimiter(QStringLiteral("\n"));
  FPort->SetTriggersOnRxChar(false);
  FPort->Open();
  if (!Self || !FPort->Connected())
    return false;
  FPort->Clear();
  return Self && FPort->Connected();
}

void TLineExchange::Close(const QString &LastText) {
  // Writes asked for before the close still go out, ahead of LastText.
  QStringList Writes;
  for (const TStep &Step : FQueue)
    if (Step.Kind == TKind::Write)
      Writes.append(Step.Text);
  NewPeriod();
  if (!FPort->Connected())
    return;
  QPointer<TLineExchange> Self(this);
  auto Live = [&] { return Self && FPort->Connected(); };
  for (const QString &Text : Writes) {
    FPort->SendStr(Text);
    if (!Live())
      return;
  }
  FPort->SendStr(LastText);
  if (Live())
    FPort->ClearInput();
  // The port lets the written bytes leave the device before it purges and
  // closes it.
  if (Live())
    FPort->Close();
}

void TLineExchange::Abandon() {
  NewPeriod();
  if (FPort->Connected())
    FPort->Close();
}

bool TLineExchange::Write(const QString &Text) {
  if (!FPort->Connected())
    return false;
  if (!Idle()) {
    FQueue.push_back({TKind::Write, Text, 0, 0, {}});
    return true;
  }
  return SendNow(Text);
}

bool TLineExchange::WriteAtOnce(const QString &Text) {
  if (!FPort->Connected())
    return false;
  // The writes queued so far keep their order ahead of Text; the reads and
  // polls keep their places.
  std::deque<TStep> Rest;
  QStringList Writes;
  for (TStep &Step : FQueue) {
    if (Step.Kind == TKind::Write)
      Writes.append(Step.Text);
    else
      Rest.push_back(std::move(Step));
  }
  FQueue = std::move(Rest);
  for (const QString &Held : Writes)
    if (!SendNow(Held))
      return false;
  return SendNow(Text);
}

void TLineExchange::Read(int Len, TReplyDone Done, std::function<bool()> Wanted) {
  FQueue.push_back({TKind::Read, QString(), Len, 0, std::move(Done), std::move(Wanted)});
  Advance();
}

void TLineExchange::Poll(const QString &Query, int Len, int BudgetMs, TReplyDone Done) {
  FQueue.push_back({TKind::Poll, Query, Len, BudgetMs, std::move(Done)});
  Advance();
}

bool TLineExchange::SendNow(const QString &Text) {
  QPointer<TLineExchange> Self(this);
  const uint64_t Period = FPeriod;
  auto Live = [&] { return Self && FPeriod == Period && FPort->Connected(); };
  if (std::exchange(FStaleInput, false)) {
    // What came in after the last read belongs to that exchange.
    FPort->ClearInput();
    if (!Live())
      return false;
  }
  FPort->SendStr(Text);
  return Live();
}

void TLineExchange::Advance() {
  QPointer<TLineExchange> Self(this);
  const uint64_t Period = FPeriod;
  while (Self && FPeriod == Period && FUnderWay == TKind::None && !FQueue.empty()) {
    TStep Step = std::move(FQueue.front());
    FQueue.pop_front();
    switch (Step.Kind) {
    case TKind::Write:
      if (!SendNow(Step.Text))
        return;
      break;
    case TKind::Read:
      // A read nobody wants any more holds nothing; what waits in the input
      // stays for the exchanges behind it to deal with.
      if (Step.Wanted && !Step.Wanted()) {
        TellLater(std::make_shared<TReplyDone>(std::move(Step.Done)));
        break;
      }
      StartRead(std::move(Step));
      break;
    case TKind::Poll:
      StartPoll(std::move(Step));
      break;
    case TKind::None:
      break;
    }
  }
}

void TLineExchange::StartRead(TStep Step) {
  FUnderWay = TKind::Read;
  // What waits in the input is the reply of the command written before.
  FStaleInput = false;
  const THolder Caller = std::make_shared<TReplyDone>(std::move(Step.Done));
  FCaller = Caller;
  const uint64_t Period = FPeriod;
  // The port's close ends the read with what it has; its destruction drops
  // the callback (the destructor tells the caller then).
  if (!FPort->BeginRecv(Step.Len, false, [this, Period, Caller](const QString &Text) {
        EndStep(Period, Caller, Text);
      }))
    EndLater(Period, Caller);
}

void TLineExchange::StartPoll(TStep Step) {
  FUnderWay = TKind::Poll;
  FStaleInput = false;
  const THolder Caller = std::make_shared<TReplyDone>(std::move(Step.Done));
  FCaller = Caller;
  const uint64_t Period = FPeriod;
  QPointer<TLineExchange> Self(this);
  auto Live = [&] { return Self && FPeriod == Period && FPort->Connected(); };
  // Whatever waits in the input belongs to an earlier exchange.
  FPort->ClearInput();
  if (!Live())
    return TellLater(Caller);
  FPollBudget = QDeadlineTimer(Step.BudgetMs, Qt::PreciseTimer);
  FPollLen = Step.Len;
  FPort->SendStr(Step.Text);
  // A failure of the write has ended the period.
  if (!Live())
    return TellLater(Caller);
  ReadPollLine(Period, Caller);
}

void TLineExchange::ReadPollLine(uint64_t Period, const THolder &Caller) {
  if (!FPort->BeginRecv(FPollLen, true, [this, Period, Caller](const QString &Line) {
        PollLineRead(Period, Caller, Line);
      }))
    EndLater(Period, Caller);
}

void TLineExchange::PollLineRead(uint64_t Period, const THolder &Caller, const QString &Line) {
  if (Period != FPeriod)
    return Call(Caller, QString());
  // Line ends of earlier exchanges (a controller answers every command with
  // a CR) may still come in ahead of the reply; they are not part of it. A
  // read that brings nothing else is followed by another while the time the
  // reply may take has not passed.
  qsizetype Lead = 0;
  while (Lead < Line.size() && (Line[Lead] == u'\r' || Line[Lead] == u'\n'))
    ++Lead;
  if (Lead == Line.size() && !Line.isEmpty() && !FPollBudget.hasExpired())
    return ReadPollLine(Period, Caller);
  EndStep(Period, Caller, Line.mid(Lead));
}

void TLineExchange::EndLater(uint64_t Period, const THolder &Caller) {
  QMetaObject::invokeMethod(
      this, [this, Period, Caller] { EndStep(Period, Caller, QString()); }, Qt::QueuedConnection);
}

void TLineExchange::EndStep(uint64_t Period, const THolder &Caller, const QString &Reply) {
  // Kept here: the next steps may free the exchange, and the port's
  // callback that holds Caller with it.
  const THolder Told = Caller;
  if (Period == FPeriod && FCaller == Told) {
    FUnderWay = TKind::None;
    FCaller.reset();
    // Anything that comes after this reply belongs to this exchange.
    FStaleInput = true;
    Advance();
  }
  Call(Told, Reply);
}

#include "platform/rig_control.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace vorka {

using namespace std::chrono_literals;

std::string SecondsText(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

std::string RigErrorText(int code) {
    static constexpr const char* kTexts[] = {"no error",
                                             "invalid parameter",
                                             "invalid configuration",
                                             "out of memory",
                                             "not implemented",
                                             "communication timed out",
                                             "I/O error",
                                             "internal hamlib error",
                                             "protocol error",
                                             "command rejected by the rig",
                                             "argument truncated",
                                             "not available",
                                             "VFO not targetable",
                                             "bus error",
                                             "bus collision",
                                             "invalid argument",
                                             "invalid VFO",
                                             "argument out of range",
                                             "deprecated",
                                             "security error",
                                             "the rig is not powered on"};
    const int n = code < 0 ? -code : code;
    const std::string text = n < static_cast<int>(std::size(kTexts)) ? kTexts[n] : "unknown error";
    return "RPRT " + std::to_string(code < 0 ? code : -code) + ": " + text;
}

bool RigErrorIsNoAnswer(int code) {
    const int n = code < 0 ? -code : code;
    return n == 5 || n == 6 || n == 13 || n == 20;
}

namespace {

// Openings whose rig may be keyed, for a program stopped in a hurry.
std::atomic<int> g_mayBeKeyed{0};

// Whether one opening's rig may be keyed, kept in g_mayBeKeyed as well. An
// opening that ends still perhaps keyed stays counted: the rig may be.
class KeyedFlag {
  public:
    KeyedFlag& operator=(bool keyed) noexcept {
        if (value_.exchange(keyed) != keyed) g_mayBeKeyed.fetch_add(keyed ? 1 : -1);
        return *this;
    }
    operator bool() const noexcept { return value_.load(); }

  private:
    std::atomic<bool> value_{false};
};

// An un-key is tried this many times before it is reported, each try within
// the command time-out; a refusal is tried again after a short pause.
constexpr int kUnkeyTries = 3;

std::chrono::milliseconds UnkeyPause(const RigTiming& t) {
    return std::min<std::chrono::milliseconds>(t.command / 10, 200ms);
}

// The longest an un-key with all its tries may take.
std::chrono::milliseconds UnkeyBudget(const RigTiming& t) {
    return kUnkeyTries * t.command + (kUnkeyTries - 1) * UnkeyPause(t);
}

} // namespace

// One opening's state. The worker and the watchdog hold it too, so a worker
// stuck in a call that ignores its deadline can be left behind by Close and
// still find its state when it returns.
struct RigControl::Shared {
    Shared(std::string n, std::unique_ptr<RigLink> l, RigTiming t)
        : name(std::move(n)), link(std::move(l)), timing(t) {}

    const std::string name;
    const std::unique_ptr<RigLink> link; // the worker's alone
    const RigTiming timing;

    mutable std::mutex m;
    std::condition_variable wake;    // the worker: a PTT request or stop
    std::condition_variable changed; // Open and Close waiters, the watchdog

    // Caller to worker.
    bool stop = false;
    bool wantKeyed = false;
    uint64_t pttAsked = 0; // SetKeyed calls so far
    uint64_t pttDone = 0;  // requests the worker has finished with
    // The deadline of the oldest request not finished, and of the oldest one
    // the worker has not yet picked up (while it sends an earlier one).
    RigClock::time_point pttDeadline{};
    std::optional<RigClock::time_point> queuedDeadline;
    uint64_t watchdogFiredFor = 0;
    std::optional<double> retuneTo; // a dial frequency asked for and not yet sent

    // Openings closed without waiting and not yet done when this one started:
    // its worker connects once they are. Until closeBy: the latest they end.
    std::vector<std::shared_ptr<Shared>> earlier;
    RigClock::time_point closeBy{};

    // Worker to caller.
    bool openDone = false;
    bool openOk = false;
    std::string openError;
    bool exited = false;
    RigStatus status;
    // A PTT on was sent and no PTT off confirmed since: the rig may be keyed.
    // Written by the worker; read by Stop when the worker is left behind.
    KeyedFlag mayBeKeyed;
    // An un-key finished with all its tries failed after stop was asked: the
    // closing one is not made again. The worker's alone.
    bool closingUnkeyTried = false;

    std::mutex listenerMutex; // held while the listener runs
    std::function<void()> listener;

    void Notify() {
        std::lock_guard<std::mutex> lock(listenerMutex);
        if (listener) listener();
    }

    bool PttPending() const { return pttAsked != pttDone; }

    // Reports a fault: the caller sees a new fault count and the text.
    void Fault(const std::string& text) {
        status.faults++;
        status.fault = name + ": " + text;
    }

    // The rig may still be keyed: the operator is told, and told again of
    // each later failure, until an un-key is confirmed.
    void UnkeyFailed(const std::string& why) {
        status.unkeyFailures++;
        status.unkeyError = name + ": " + why;
    }
    void UnkeyConfirmed() {
        mayBeKeyed = false;
        status.unkeyError.clear();
    }
    // An earlier opening of the same rig ended perhaps keyed: this one says so
    // from now on, until it un-keys the rig itself. Under both locks, or
    // before this one's threads start.
    void TakeOverUnkeyFailure(Shared& earlier) {
        std::string text = earlier.status.unkeyError;
        if (!earlier.exited && earlier.mayBeKeyed)
            text = earlier.name + ": no answer to PTT off within " +
                   SecondsText(UnkeyBudget(earlier.timing));
        if (text.empty()) return;
        earlier.status.unkeyError.clear(); // told here, not again on the way out
        earlier.mayBeKeyed = false;
        status.unkeyFailures++;
        status.unkeyError = text;
        mayBeKeyed = true;
    }

    void Run();
    void Watch();
    // Sends PTT off until the rig confirms it, kUnkeyTries in all: a refusal
    // is tried again after a pause, a try without an answer (or on a link
    // that is down) after a reconnect. Ok, or the last try's result and
    // reason ("PTT off refused after 3 tries (...)"). lost: why the first
    // try that lost the link did, if one did. The lock is not held.
    LinkResult Unkey(bool connected, std::string& error, std::string* lost = nullptr);
    // Waits for the earlier openings to end, each until its closeBy; false
    // when this one is stopped meanwhile.
    bool AfterEarlierClosings(std::unique_lock<std::mutex>& lock);
    // Connects and un-keys; true when both worked.
    bool ConnectAndUnkey(RigClock::time_point connectDeadline, std::string& error);
    void SendPtt(std::unique_lock<std::mutex>& lock);
    void ReadDial(std::unique_lock<std::mutex>& lock);
    void SendRetune(std::unique_lock<std::mutex>& lock);
    // Drops the link, reporting text as a fault when asked.
    void LinkLost(const std::string& text, bool report);
};

bool RigControl::Shared::ConnectAndUnkey(RigClock::time_point connectDeadline, std::string& error) {
    // A connection dropped at its first command is tried once more: rigctld
    // 4.5 can close a new client's socket while another client's is closing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (link->Connect(connectDeadline, error) != LinkResult::Ok) {
            link->Disconnect();
            return false;
        }
        // The rig may have been left keyed by whatever had it before: un-key first.
        const auto started = RigClock::now();
        const LinkResult r = link->SetPtt(false, started + timing.command, error);
        if (r == LinkResult::Ok) return true;
        error = "PTT off: " + error;
        link->Disconnect();
        const bool dropped = r == LinkResult::Lost && RigClock::now() - started < timing.command;
        if (!dropped || RigClock::now() >= connectDeadline) return false;
    }
    return false;
}

LinkResult RigControl::Shared::Unkey(bool connected, std::string& error, std::string* lost) {
    LinkResult r = LinkResult::Lost;
    int tries = 0;
    while (tries < kUnkeyTries) {
        if (tries > 0) std::this_thread::sleep_for(UnkeyPause(timing));
        ++tries;
        const auto deadline = RigClock::now() + timing.command;
        if (!connected) {
            std::string why;
            if (link->Connect(deadline, why) != LinkResult::Ok) {
                link->Disconnect();
                error = why;
                r = LinkResult::Lost;
                continue;
            }
            connected = true;
        }
        r = link->SetPtt(false, deadline, error);
        if (r == LinkResult::Ok) return r;
        if (r == LinkResult::Lost) {
            link->Disconnect();
            connected = false;
            if (lost && lost->empty()) *lost = error;
        }
    }
    error = std::string("PTT off ") + (r == LinkResult::Refused ? "refused" : "not confirmed") +
            " after " + std::to_string(tries) + (tries == 1 ? " try (" : " tries (") + error + ")";
    return r;
}

void RigControl::Shared::LinkLost(const std::string& text, bool report) {
    link->Disconnect();
    if (report && status.connected) Fault(text);
    status.connected = false;
    status.keyed = false; // unknown; the reconnect un-keys before anything else
    status.dial.reset();
    // Requests still queued are dropped: a reconnect never keys by itself.
    pttDone = pttAsked;
    wantKeyed = false;
    status.pttPending = false;
    retuneTo.reset();
    status.retunePending = false;
}

void RigControl::Shared::SendPtt(std::unique_lock<std::mutex>& lock) {
    const bool keyed = wantKeyed;
    const uint64_t request = pttAsked;
    const RigClock::time_point deadline = pttDeadline;
    queuedDeadline.reset();
    lock.unlock();
    std::string error;
    if (keyed) mayBeKeyed = true;
    std::string lost;
    const LinkResult r = keyed ? link->SetPtt(true, deadline, error) : Unkey(true, error, &lost);
    lock.lock();
    pttDone = request;
    if (PttPending()) pttDeadline = queuedDeadline.value_or(RigClock::now() + timing.command);
    status.pttPending = PttPending();
    const bool reported = watchdogFiredFor == request;
    if (r == LinkResult::Ok) {
        status.keyed = keyed;
        if (!keyed) UnkeyConfirmed();
        if (!lost.empty()) {
            // Un-keyed on a new connection: the link was lost all the same,
            // and what was asked meanwhile is dropped, as after any loss.
            if (!reported) Fault("PTT off: " + lost);
            pttDone = pttAsked;
            wantKeyed = false;
            status.pttPending = false;
        }
    } else if (keyed) {
        if (r == LinkResult::Refused && !reported)
            Fault("the rig refused PTT on (" + error + ")");
        else if (r == LinkResult::Lost)
            LinkLost("PTT on: " + error, !reported);
    } else {
        if (!reported) UnkeyFailed(error);
        if (r == LinkResult::Lost) LinkLost(error, false);
        // Asked to stop meanwhile: that was the closing un-key, tries and all.
        if (stop) closingUnkeyTried = true;
    }
    changed.notify_all();
}

void RigControl::Shared::SendRetune(std::unique_lock<std::mutex>& lock) {
    const double hz = *retuneTo;
    retuneTo.reset();
    char mhz[48];
    std::snprintf(mhz, sizeof mhz, "%.6f MHz", hz / 1e6);
    // Never on the air: a PTT on asked since the request, or one that may
    // have keyed the rig, goes first and the retune is dropped.
    std::string error;
    LinkResult r = LinkResult::Refused;
    if (wantKeyed || status.keyed || mayBeKeyed) {
        error = "not while transmitting";
    } else {
        lock.unlock();
        r = link->SetFrequency(hz, RigClock::now() + timing.command, error);
        lock.lock();
    }
    status.retunes++;
    status.retunePending = retuneTo.has_value();
    status.retuneError = r == LinkResult::Ok ? std::string() : std::string(mhz) + ": " + error;
    if (r == LinkResult::Lost) LinkLost("retuning to " + std::string(mhz) + ": " + error, true);
    changed.notify_all();
}

void RigControl::Shared::ReadDial(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::string error;
    double hz = 0.0;
    std::string mode;
    LinkResult r = link->ReadFrequency(hz, RigClock::now() + timing.command, error);
    if (r == LinkResult::Ok) {
        lock.lock();
        const bool pttFirst = PttPending() || stop;
        lock.unlock();
        // A PTT request goes first; the dial is read again next time round.
        if (pttFirst) {
            lock.lock();
            return;
        }
        const LinkResult rm = link->ReadMode(mode, RigClock::now() + timing.command, error);
        if (rm == LinkResult::Lost) r = rm;
        if (rm == LinkResult::Refused) mode.clear(); // a rig without modes: no sideband
    }
    lock.lock();
    if (r == LinkResult::Lost) {
        LinkLost("the connection was lost (" + error + ")", true);
        return;
    }
    std::optional<RigDial> dial;
    if (r == LinkResult::Ok) dial = RigDial{hz, mode, SidebandOfMode(mode)};
    if (dial != status.dial) {
        status.dial = dial;
        status.dialChanges++;
    }
}

bool RigControl::Shared::AfterEarlierClosings(std::unique_lock<std::mutex>& lock) {
    for (const std::shared_ptr<Shared>& e : earlier) {
        for (;;) {
            if (stop) return false;
            lock.unlock();
            bool done;
            {
                std::unique_lock<std::mutex> theirs(e->m);
                done = e->changed.wait_until(theirs, std::min(e->closeBy, RigClock::now() + 50ms),
                                             [&e] { return e->exited; }) ||
                       RigClock::now() >= e->closeBy;
                if (done) {
                    lock.lock();
                    TakeOverUnkeyFailure(*e);
                    break;
                }
            }
            lock.lock();
        }
    }
    earlier.clear();
    return !stop;
}

void RigControl::Shared::Run() {
    std::string error;
    {
        std::unique_lock<std::mutex> lock(m);
        if (!AfterEarlierClosings(lock)) {
            openDone = true;
            openError = name + ": closed while opening";
            status.opening = false;
            exited = true;
            changed.notify_all();
            return;
        }
    }
    const bool ok = ConnectAndUnkey(RigClock::now() + timing.connect, error);
    std::unique_lock<std::mutex> lock(m);
    openDone = true;
    openOk = ok;
    openError = name + ": " + error;
    status.opening = false;
    status.connected = ok;
    if (ok) UnkeyConfirmed();
    if (!ok) Fault(error); // and tried again every poll period until Close
    changed.notify_all();
    lock.unlock();
    Notify();
    lock.lock();

    RigClock::time_point nextPoll = RigClock::now() + (ok ? 0ms : timing.poll);
    while (!stop) {
        const RigStatus before = status;
        if (PttPending() && status.connected) {
            SendPtt(lock);
        } else if (retuneTo && status.connected) {
            SendRetune(lock);
            if (status.connected) nextPoll = RigClock::now(); // the new dial shown at once
        } else if (RigClock::now() >= nextPoll) {
            if (status.connected && !status.unkeyError.empty() && !wantKeyed) {
                // Still perhaps on the air: one more un-key each poll period.
                lock.unlock();
                const LinkResult r = link->SetPtt(false, RigClock::now() + timing.command, error);
                lock.lock();
                if (r == LinkResult::Ok && !PttPending()) {
                    status.keyed = false;
                    UnkeyConfirmed();
                } else if (r == LinkResult::Lost) {
                    LinkLost("PTT off: " + error, true);
                }
            } else if (status.connected) {
                ReadDial(lock);
            } else {
                lock.unlock();
                const bool back = ConnectAndUnkey(RigClock::now() + timing.connect, error);
                lock.lock();
                if (back) {
                    status.connected = true;
                    status.keyed = false;
                    UnkeyConfirmed();
                }
            }
            nextPoll = RigClock::now() + timing.poll;
        } else {
            wake.wait_until(lock, nextPoll, [this] {
                return stop || ((PttPending() || retuneTo) && status.connected);
            });
        }
        const bool news =
            before.connected != status.connected || before.keyed != status.keyed ||
            before.pttPending != status.pttPending || before.dialChanges != status.dialChanges ||
            before.faults != status.faults || before.retunes != status.retunes ||
            before.unkeyFailures != status.unkeyFailures || before.unkeyError != status.unkeyError;
        if (news) {
            lock.unlock();
            Notify();
            lock.lock();
        }
    }

    // Closing: un-key whatever was asked last, then let go of the rig. A link
    // lost perhaps while keyed is connected again for it.
    const bool connected = status.connected;
    const bool unkey = (connected || mayBeKeyed) && !closingUnkeyTried;
    lock.unlock();
    const LinkResult r = unkey ? Unkey(connected, error) : LinkResult::Ok;
    link->Disconnect();
    lock.lock();
    if (!unkey) {
        // Failed just now (and said), or nothing to un-key.
    } else if (r == LinkResult::Ok) {
        UnkeyConfirmed();
    } else if (mayBeKeyed) {
        UnkeyFailed(error);
    }
    status.connected = false;
    status.keyed = false;
    exited = true;
    changed.notify_all();
}

void RigControl::Shared::Watch() {
    std::unique_lock<std::mutex> lock(m);
    // A little past the deadline, so that a link that gives up on time
    // reports its own, more telling reason first.
    const auto grace = std::min<std::chrono::milliseconds>(timing.command / 5, 200ms);
    while (!stop) {
        if (PttPending() && watchdogFiredFor != pttAsked && status.connected) {
            const auto due = pttDeadline + grace;
            if (RigClock::now() >= due) {
                watchdogFiredFor = pttAsked;
                if (wantKeyed)
                    Fault("no answer to PTT on within " + SecondsText(timing.command));
                else
                    UnkeyFailed("no answer to PTT off within " + SecondsText(UnkeyBudget(timing)));
                lock.unlock();
                Notify();
                lock.lock();
                continue;
            }
            changed.wait_until(lock, due);
        } else {
            changed.wait(lock);
        }
    }
}

namespace {

// The openings closed without waiting whose workers may still be at work.
// Never destroyed: the process's exit hooks wait on it.
struct Closing {
    std::shared_ptr<RigControl::Shared> shared;
    std::thread worker;
};

struct Closings {
    std::mutex m;
    std::vector<Closing> rigs;
};

Closings& TheClosings() {
    static Closings* closings = new Closings;
    return *closings;
}

} // namespace

bool AnyRigMayBeKeyed() noexcept {
    return g_mayBeKeyed.load() > 0;
}

bool WaitForRigsToClose(std::vector<std::string>* notUnkeyed) {
    std::vector<Closing> rigs;
    {
        std::lock_guard<std::mutex> lock(TheClosings().m);
        rigs.swap(TheClosings().rigs);
    }
    bool all = true;
    for (Closing& c : rigs) {
        bool exited;
        std::string unkeyError;
        {
            std::unique_lock<std::mutex> lock(c.shared->m);
            exited = c.shared->changed.wait_until(lock, c.shared->closeBy,
                                                  [&c] { return c.shared->exited; });
            if (!exited && c.shared->mayBeKeyed)
                unkeyError = c.shared->name + ": no answer to PTT off within " +
                             SecondsText(UnkeyBudget(c.shared->timing));
            else
                unkeyError = c.shared->status.unkeyError;
        }
        if (notUnkeyed && !unkeyError.empty()) notUnkeyed->push_back(unkeyError);
        if (exited) {
            c.worker.join();
        } else {
            c.worker.detach(); // stuck in the rig's library; it ends on its own
            all = false;
        }
    }
    return all;
}

RigControl::RigControl(std::string name, std::function<std::unique_ptr<RigLink>()> makeLink,
                       RigTiming timing)
    : name_(std::move(name)), makeLink_(std::move(makeLink)), timing_(timing),
      shared_(std::make_shared<Shared>(name_, nullptr, timing)) {}

RigControl::~RigControl() {
    Close();
}

void RigControl::Start() {
    Close();
    auto next = std::make_shared<Shared>(name_, makeLink_(), timing_);
    {
        std::lock_guard<std::mutex> old(shared_->m);
        // Counters run on across openings, so a watcher never misses a change.
        next->status.faults = shared_->status.faults;
        next->status.dialChanges = shared_->status.dialChanges;
        next->status.retunes = shared_->status.retunes;
        next->status.fault = shared_->status.fault;
        next->status.unkeyFailures = shared_->status.unkeyFailures;
    }
    next->status.opening = true;
    // Close dropped the last opening's listener; every opening gets the one set.
    next->listener = listener_;
    {
        // Those that have finished are let go; the others are waited for.
        std::lock_guard<std::mutex> lock(TheClosings().m);
        auto& rigs = TheClosings().rigs;
        for (auto c = rigs.begin(); c != rigs.end();) {
            bool exited;
            {
                std::lock_guard<std::mutex> theirs(c->shared->m);
                exited = c->shared->exited;
            }
            if (exited) {
                {
                    std::lock_guard<std::mutex> theirs(c->shared->m);
                    next->TakeOverUnkeyFailure(*c->shared);
                }
                c->worker.join();
                c = rigs.erase(c);
            } else {
                next->earlier.push_back(c->shared);
                ++c;
            }
        }
    }
    shared_ = next;
    worker_ = std::thread([s = shared_] { s->Run(); });
    watchdog_ = std::thread([s = shared_] { s->Watch(); });
}

bool RigControl::Open(int, std::string& error) {
    Start();
    std::unique_lock<std::mutex> lock(shared_->m);
    const auto limit = timing_.connect + timing_.command + 500ms;
    const bool answered =
        shared_->changed.wait_for(lock, limit, [this] { return shared_->openDone; });
    if (answered && shared_->openOk) return true;
    error = answered ? shared_->openError : name_ + ": no answer within " + SecondsText(limit);
    lock.unlock();
    // A worker that has not answered by now is stuck in the rig's library:
    // leave it at once rather than wait for it a second time. It never keyed.
    Stop(answered ? timing_.connect + timing_.command + 500ms : 0ms);
    return false;
}

bool RigControl::SetKeyed(bool keyed) {
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.status.keyRequested = keyed;
        if (!worker_.joinable() || s.stop || !s.status.connected) {
            s.wantKeyed = false; // never keyed on a later reconnect
            return false;
        }
        // The same asked again before the last is done (the station un-keys
        // for each end-marked block): that one answers both.
        if (s.PttPending() && s.wantKeyed == keyed) return true;
        // An un-key has all its tries before the watchdog speaks.
        const auto deadline = RigClock::now() + (keyed ? timing_.command : UnkeyBudget(timing_));
        if (!s.PttPending())
            s.pttDeadline = deadline;
        else if (!s.queuedDeadline)
            s.queuedDeadline = deadline;
        s.wantKeyed = keyed;
        s.pttAsked++;
        s.status.pttPending = true;
    }
    s.wake.notify_all();
    s.changed.notify_all();
    return true;
}

bool RigControl::SetDialFrequency(double hz) {
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!worker_.joinable() || s.stop || !s.status.connected || s.status.keyRequested ||
            s.status.keyed || !(hz > 0.0))
            return false;
        s.retuneTo = hz;
        s.status.retunePending = true;
    }
    s.wake.notify_all();
    return true;
}

std::chrono::milliseconds RigControl::CloseWait() const {
    // A reconnect may be under way, and the last un-key has all its tries.
    return timing_.connect + timing_.command + UnkeyBudget(timing_) + 500ms;
}

void RigControl::Close() {
    Stop(CloseWait());
}

void RigControl::CloseWithoutWaiting() {
    if (!worker_.joinable()) return;
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.stop = true;
        s.wantKeyed = false;
        s.closeBy = RigClock::now() + CloseWait(); // as long as Close would wait
    }
    s.wake.notify_all();
    s.changed.notify_all();
    watchdog_.join(); // it ends at once on stop
    {
        std::lock_guard<std::mutex> lock(s.listenerMutex);
        s.listener = nullptr;
    }
    std::lock_guard<std::mutex> lock(TheClosings().m);
    TheClosings().rigs.push_back({shared_, std::move(worker_)});
}

void RigControl::Stop(std::chrono::milliseconds wait) {
    if (!worker_.joinable()) return;
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.stop = true;
        s.wantKeyed = false;
    }
    s.wake.notify_all();
    s.changed.notify_all();
    watchdog_.join();
    bool exited;
    {
        std::unique_lock<std::mutex> lock(s.m);
        exited = s.changed.wait_for(lock, wait, [&s] { return s.exited; });
        // Left behind perhaps keyed: said as any un-key that failed.
        if (!exited && s.mayBeKeyed)
            s.UnkeyFailed("no answer to PTT off within " + SecondsText(UnkeyBudget(timing_)));
    }
    {
        // No call-backs after Close, from a worker left behind or otherwise.
        std::lock_guard<std::mutex> lock(s.listenerMutex);
        s.listener = nullptr;
    }
    if (exited)
        worker_.join();
    else
        worker_.detach(); // stuck in the rig's library; it ends on its own
}

RigStatus RigControl::Status() const {
    std::lock_guard<std::mutex> lock(shared_->m);
    return shared_->status;
}

void RigControl::SetListener(std::function<void()> listener) {
    listener_ = std::move(listener);
    std::lock_guard<std::mutex> lock(shared_->listenerMutex);
    shared_->listener = listener_;
}

} // namespace vorka

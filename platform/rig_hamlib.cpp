// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/rig_hamlib.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <hamlib/rig.h>

#include "platform/rig_control.h"

namespace vorka {

namespace {

// hamlib keeps process-wide state that every call writes (the last debug
// messages, kept for its error texts), so its calls are made one at a time,
// whichever rig's thread makes them. Never destroyed: a rig thread left behind
// in a slow call may still take it while the program exits.
std::mutex& HamlibMutex() {
    // Created on first use and then leaked: a function-local static is initialised exactly once
    // even when two threads arrive together, and the bare pointer has no destructor to run at
    // exit.
    static std::mutex* m = new std::mutex;
    return *m;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The byte goes through unsigned char because std::tolower is undefined for negative values,
    // which a plain char holds for bytes of 0x80 and up. "IC-7300" becomes "ic-7300".
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Callback for rig_list_foreach, run once per registered model; data is the vector that Models()
// passes in. A missing maker or name becomes an empty string, since building a std::string from a
// null pointer is undefined.
int CollectModel(const rig_caps* caps, rig_ptr_t data) {
    auto* out = static_cast<std::vector<RigModelInfo>*>(data);
    out->push_back({static_cast<int>(caps->rig_model), caps->mfg_name ? caps->mfg_name : "",
                    caps->model_name ? caps->model_name : ""});
    return 1; // go on
}

// Sets hamlib up once (quiet, as it writes its trace to standard error
// otherwise, and with every backend registered) and keeps its model list, so
// that the list and the model names never wait for a rig's slow call.
const std::vector<RigModelInfo>& Models() {
    static std::once_flag once;
    static std::vector<RigModelInfo>* models = new std::vector<RigModelInfo>;
    // call_once makes later callers wait until the list is filled and sorted. After that nothing
    // changes it, so it is read without HamlibMutex. The mutex is taken in here, so whoever calls
    // Models() must not hold it already: std::mutex is not recursive and the first call would
    // deadlock.
    std::call_once(once, [] {
        std::lock_guard<std::mutex> lock(HamlibMutex());
        rig_set_debug(RIG_DEBUG_NONE);
        rig_load_all_backends();
        rig_list_foreach(CollectModel, models);
        // Orders by maker, then name, both ignoring case; the model number settles ties, so that
        // entries with equal texts still have a fixed order.
        std::sort(models->begin(), models->end(), [](const RigModelInfo& a, const RigModelInfo& b) {
            const std::string ma = Lower(a.maker), mb = Lower(b.maker);
            if (ma != mb) return ma < mb;
            const std::string na = Lower(a.name), nb = Lower(b.name);
            if (na != nb) return na < nb;
            return a.model < b.model;
        });
    });
    return *models;
}

// "Icom IC-7300", or "model N" for a number hamlib does not know.
std::string ModelText(int model) {
    for (const RigModelInfo& m : Models())
        if (m.model == model) return m.maker + " " + m.name;
    return "model " + std::to_string(model);
}

// Owns one hamlib handle. rig_ is null or came from rig_init, and opened_ is true only while
// rig_open has succeeded on it, so opened_ is the one test the commands need before using rig_.
// They ignore their deadline parameter: the "timeout" setting made in Connect bounds the hamlib
// calls instead.
class HamlibLink final : public RigLink {
  public:
    HamlibLink(int model, std::string device, int speed, std::chrono::milliseconds timeout)
        : model_(model), device_(std::move(device)), speed_(speed), timeout_(timeout) {}
    ~HamlibLink() override { Disconnect(); }

    // Each call takes HamlibMutex for its whole length; the helpers below
    // expect it held.
    LinkResult Connect(RigClock::time_point, std::string& error) override {
        // Has to come before the lock: ModelText may run the set-up in Models(), which takes the
        // same mutex.
        const std::string model = ModelText(model_); // sets hamlib up first
        std::lock_guard<std::mutex> lock(HamlibMutex());
        // A reconnect reuses this object, so the handle of the previous connection is closed and
        // freed before rig_ is overwritten.
        Release();
        rig_ = rig_init(static_cast<rig_model_t>(model_));
        if (!rig_) {
            error = "hamlib has no rig model " + std::to_string(model_) + " (see rigctl --list)";
            return LinkResult::Lost;
        }
        // The settings go in between rig_init and rig_open, so that the port is opened with them.
        // Device and speed are set only when given, and a refusal of either ends the attempt;
        // SetConf has then already written the reason.
        if (!device_.empty() && !SetConf("rig_pathname", device_, error)) return Fail();
        if (speed_ > 0 && !SetConf("serial_speed", std::to_string(speed_), error)) return Fail();
        // One try per command, bounded by our time-out, rather than hamlib's
        // per-model retries.
        const auto ms = std::max<long long>(timeout_.count(), 1);
        (void)SetConf("timeout", std::to_string(ms), error);
        (void)SetConf("retry", "0", error);
        // PTT over CAT: a model whose default keys nothing is told to key
        // through its CAT commands.
        if (rig_->caps->ptt_type == RIG_PTT_NONE && !SetConf("ptt_type", "RIG", error))
            return Fail();
        const int r = rig_open(rig_);
        if (r != RIG_OK) {
            error = "cannot open " + model + (device_.empty() ? std::string() : " on " + device_) +
                    " (" + RigErrorText(r) + ")";
            return Fail();
        }
        // Set only once rig_open has succeeded: until then Release() frees the handle without
        // calling rig_close on it.
        opened_ = true;
        return LinkResult::Ok;
    }

    LinkResult SetPtt(bool keyed, RigClock::time_point, std::string& error) override {
        std::lock_guard<std::mutex> lock(HamlibMutex());
        if (!opened_) return NotConnected(error);
        return Result(rig_set_ptt(rig_, RIG_VFO_CURR, keyed ? RIG_PTT_ON : RIG_PTT_OFF), error);
    }

    LinkResult ReadPtt(bool& keyed, RigClock::time_point, std::string& error) override {
        std::lock_guard<std::mutex> lock(HamlibMutex());
        if (!opened_) return NotConnected(error);
        ptt_t ptt = RIG_PTT_OFF;
        const LinkResult r = Result(rig_get_ptt(rig_, RIG_VFO_CURR, &ptt), error);
        // Any state other than off counts as keyed, whichever input the rig takes its audio from.
        // On failure the caller's value stays as it was.
        if (r == LinkResult::Ok) keyed = ptt != RIG_PTT_OFF;
        return r;
    }

    LinkResult ReadFrequency(double& hz, RigClock::time_point, std::string& error) override {
        std::lock_guard<std::mutex> lock(HamlibMutex());
        if (!opened_) return NotConnected(error);
        freq_t f = 0;
        const LinkResult r = Result(rig_get_freq(rig_, RIG_VFO_CURR, &f), error);
        if (r == LinkResult::Ok) hz = f;
        return r;
    }

    LinkResult ReadMode(std::string& mode, RigClock::time_point, std::string& error) override {
        std::lock_guard<std::mutex> lock(HamlibMutex());
        if (!opened_) return NotConnected(error);
        rmode_t m = RIG_MODE_NONE;
        pbwidth_t width = 0;
        const LinkResult r = Result(rig_get_mode(rig_, RIG_VFO_CURR, &m, &width), error);
        // The name is looked up while the mutex is still held, like every other hamlib call here.
        // RIG_MODE_NONE gives an empty name.
        if (r == LinkResult::Ok) mode = m == RIG_MODE_NONE ? "" : rig_strrmode(m);
        return r;
    }

    LinkResult SetFrequency(double hz, RigClock::time_point, std::string& error) override {
        std::lock_guard<std::mutex> lock(HamlibMutex());
        if (!opened_) return NotConnected(error);
        return Result(rig_set_freq(rig_, RIG_VFO_CURR, static_cast<freq_t>(hz)), error);
    }

    void Disconnect() override {
        std::lock_guard<std::mutex> lock(HamlibMutex());
        Release();
    }

  private:
    // Undoes Connect in reverse order: close if it was opened, then free. Clearing both fields
    // makes a second call do nothing, which Disconnect() after a lost link relies on.
    void Release() {
        if (!rig_) return;
        if (opened_) rig_close(rig_);
        opened_ = false;
        rig_cleanup(rig_);
        rig_ = nullptr;
    }

    // Settings are addressed by token, so the name is looked up first. An unknown name and a
    // refused value both return false with a reason in error; the handle is kept, and the caller
    // decides whether to give up.
    bool SetConf(const char* name, const std::string& value, std::string& error) {
        const token_t token = rig_token_lookup(rig_, name);
        if (token == RIG_CONF_END) {
            error = std::string("hamlib does not know the setting ") + name;
            return false;
        }
        const int r = rig_set_conf(rig_, token, value.c_str());
        if (r != RIG_OK) {
            error =
                std::string("hamlib refused ") + name + "=" + value + " (" + RigErrorText(r) + ")";
            return false;
        }
        return true;
    }

    // Calls Release() and not Disconnect(), because its callers already hold HamlibMutex and
    // Disconnect() would lock it again.
    LinkResult Fail() {
        Release();
        return LinkResult::Lost;
    }

    static LinkResult NotConnected(std::string& error) {
        error = "not connected";
        return LinkResult::Lost;
    }

    // Turns a hamlib code into a LinkResult. A refusal keeps the handle for the next command; no
    // answer frees it, so later commands report "not connected" until Connect is called. A
    // time-out, for example, gives "the rig does not answer (RPRT -5: communication timed out)"
    // and Lost.
    LinkResult Result(int code, std::string& error) {
        if (code == RIG_OK) return LinkResult::Ok;
        error = RigErrorText(code);
        if (RigErrorIsNoAnswer(code)) {
            error = "the rig does not answer (" + error + ")";
            return Fail();
        }
        return LinkResult::Refused;
    }

    int model_;
    std::string device_;
    int speed_;
    std::chrono::milliseconds timeout_;
    RIG* rig_ = nullptr;
    bool opened_ = false;
};

} // namespace

std::unique_ptr<RigLink> MakeHamlibLink(int model, const std::string& device, int speed,
                                        std::chrono::milliseconds commandTimeout) {
    return std::make_unique<HamlibLink>(model, device, speed, commandTimeout);
}

std::unique_ptr<Rig> MakeHamlibRig(int model, const std::string& device, int speed,
                                   RigTiming timing) {
    std::string name = ModelText(model);
    if (!device.empty()) name += " on " + device;
    // The lambda captures its values by copy, as RigControl calls it for each opening, long after
    // these arguments are gone. The command time-out becomes the time-out of each hamlib call.
    return std::make_unique<RigControl>(
        std::move(name),
        [model, device, speed, timeout = timing.command] {
            return MakeHamlibLink(model, device, speed, timeout);
        },
        timing);
}

std::vector<RigModelInfo> ListRigModels() {
    return Models();
}

std::vector<RigModelInfo> FindRigModels(const std::vector<RigModelInfo>& models,
                                        std::string_view query) {
    std::vector<std::string> words;
    const std::string q = Lower(query);
    // Splits at blanks. For "  ic 73 " the words are q[2..3] and q[5..6]; the last round skips the
    // trailing blank, ends with j == i and adds nothing. An empty word would match every model.
    for (std::size_t i = 0; i < q.size();) {
        while (i < q.size() && std::isspace(static_cast<unsigned char>(q[i])))
            ++i;
        std::size_t j = i;
        while (j < q.size() && !std::isspace(static_cast<unsigned char>(q[j])))
            ++j;
        if (j > i) words.push_back(q.substr(i, j - i));
        i = j;
    }
    std::vector<RigModelInfo> found;
    for (const RigModelInfo& m : models) {
        // The fields are joined with blanks, and a word holds none, so no match can run from the
        // end of one field into the next.
        const std::string text = Lower(m.maker + " " + m.name + " " + std::to_string(m.model));
        // Words may match in any order and anywhere in the text. all_of is true for an empty
        // range, which is how an empty query returns all models. The result keeps the order of the
        // given list.
        if (std::all_of(words.begin(), words.end(), [&text](const std::string& w) {
                return text.find(w) != std::string::npos;
            }))
            found.push_back(m);
    }
    return found;
}

} // namespace vorka

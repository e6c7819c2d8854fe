// zemwma broadcast [IN] [--port N] [--bind ADDR]... [--relay ADDR[/PREFIX]]... [--profile ...]
// [--loop] [--duration S]: a live broadcast through the component's broadcast service. The service asks for audio with
// RequestOnLoadAudioArray; each request is answered with the next 100 ms of IN (any file
// libsndfile reads, in its own format, so that the component's converter converts) or of a
// two-tone test signal. The thread pumps its messages, as the service's apartment needs.
#include "host/sound_library.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"
#include "commands/audio_arrays.h"
#include "commands/commands.h"
#include "commands/format_choice.h"
#include "host/files.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/network.h"
#include "host/system.h"
#include "host/text.h"

namespace zemwma {

namespace {

constexpr OLECHAR kServiceProgId[] = OLESTR("ZemAudioFileWMA3.AudioBroadcastServiceW");
constexpr DISPID kRequestOnLoadAudioArray = 1;

// Lets file_ own the sndfile handle, so the file is also closed when the constructor throws after
// the open, as it does for an empty file.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { snd::sf_close(file); }
};

// Where the audio comes from: a file, or the test signal (440 Hz left, 660 Hz right).
class AudioSource {
public:
    // An empty path selects the test signal and leaves file_ null, which is what Next tests to
    // tell the two kinds of source apart. With a path, every problem that can be seen at the open
    // is thrown here, before any broadcast starts.
    explicit AudioSource(const std::string& path, bool loop) : loop_(loop) {
        if (path.empty()) {
            shape_ = {44100, 2, 16, 0};
            MakeSignal();
            return;
        }
        // sf_open expects the format field to be zero when it opens a file for reading, hence the
        // braces.
        SF_INFO info{};
        file_.reset(snd::sf_open(path.c_str(), SFM_READ, &info));
        if (!file_) throw HostError(CannotRead(path));
        if (info.channels < 1 || info.channels > 8 || info.samplerate <= 0)
            throw HostError(path + ": " + std::to_string(info.channels) + " channels; 1 to 8 are broadcast");
        if (info.frames == 0) throw HostError(path + " holds no audio");
        const int sub = info.format & SF_FORMAT_SUBMASK;
        // The codings listed here are read as 32-bit integers and the rest as 16-bit ones, the two
        // sample sizes ReadInto knows. 24-bit PCM takes the wider one because 16 bits would drop
        // its low byte.
        const bool wide = sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
        shape_ = {static_cast<uint32_t>(info.samplerate), static_cast<uint16_t>(info.channels),
                  static_cast<uint16_t>(wide ? 32 : 16), DefaultSpeakerMask(static_cast<uint16_t>(info.channels))};
        seekable_ = info.seekable != 0;
    }

    const PcmShape& Shape() const { return shape_; }
    bool Finished() const { return finished_; }

    // The next `frames` frames as an audio array, or no array at the end. The frames are made or
    // read straight into the array.
    zem::atl::SafeArrayPtr Next(uint32_t frames) {
        if (!file_) {
            return MakeAudioArray(shape_, frames, [this, frames](std::span<uint8_t> room) {
                const size_t frameBytes = shape_.FrameBytes();
                // A request may run over the end of the period, so it is filled in pieces. With a
                // period of 2205 frames, 4410 frames take two whole copies; 1000 frames asked for
                // at offset 2000 take 205 and then 795 from the start.
                for (size_t done = 0; done < frames;) {
                    const size_t at = static_cast<size_t>(position_ % signalFrames_);
                    const size_t take = std::min<size_t>(frames - done, signalFrames_ - at);
                    std::memcpy(room.data() + done * frameBytes, signal_.data() + at * frameBytes, take * frameBytes);
                    done += take;
                    position_ += take;
                }
                return size_t{frames};
            });
        }
        auto array = MakeAudioArray(shape_, frames, [this, frames](std::span<uint8_t> room) {
            sf_count_t got = Read(room.data(), frames);
            // Nothing read means the end of the file. With --loop the file is rewound and read
            // once more for the same request, so the listener gets audio without a gap. A file
            // that cannot seek ends as it would without --loop. A short last part is sent as it
            // is, and the next request wraps.
            if (got == 0 && loop_ && seekable_ && snd::sf_seek(file_.get(), 0, SEEK_SET) == 0) got = Read(room.data(), frames);
            return static_cast<size_t>(std::max<sf_count_t>(got, 0));
        });
        // Set by the first request that finds nothing left, not by the one that took the last
        // frames. The test signal returns above and so never finishes.
        if (!array) finished_ = true;
        return array;
    }

private:
    // One period of the test signal, in the array's byte order: both tones complete whole cycles in
    // rate / gcd(rate, 20) frames (2205 at 44.1 kHz), so the stream repeats it without a seam.
    void MakeSignal() {
        // At 44100 Hz the gcd is 20, so the period is 2205 frames or 0.05 s, in which 440 Hz
        // completes 22 cycles and 660 Hz completes 33.
        signalFrames_ = shape_.rate / std::gcd(shape_.rate, 20u);
        signal_.resize(static_cast<size_t>(signalFrames_) * shape_.FrameBytes());
        for (uint32_t i = 0; i < signalFrames_; ++i) {
            const double t = static_cast<double>(i) / shape_.rate;
            // Left goes to the even indices and right to the odd ones. The peak of 8000 stays well
            // within 16 bits, so StoreSample's narrowing loses nothing.
            StoreSample(signal_, 2 * i, std::lround(8000.0 * std::sin(2 * std::numbers::pi * 440.0 * t)));
            StoreSample(signal_, 2 * i + 1, std::lround(8000.0 * std::sin(2 * std::numbers::pi * 660.0 * t)));
        }
    }

    // A 16-bit sample, little-endian, at its index in the frames.
    static void StoreSample(std::span<uint8_t> frames, size_t index, long value) {
        // Going through int16_t keeps the two's complement bits of negative values: -2 becomes
        // 0xFFFE, stored as the bytes FE FF.
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(value));
        frames[2 * index] = static_cast<uint8_t>(sample);
        frames[2 * index + 1] = static_cast<uint8_t>(sample >> 8);
    }

    // Into an array's frames: sndfile writes the host's own order, which is the array's. The frames
    // begin after the array's header, so they are read in place when that leaves them aligned for
    // sndfile's sample type, and through a block of its own otherwise.
    sf_count_t Read(uint8_t* into, uint32_t frames) {
        const bool wide = shape_.bitsPerSample == 32;
        const size_t alignment = wide ? alignof(int) : alignof(short);
        // After a header of 18 bytes, for example, 16-bit samples still fall on an even offset,
        // but 32-bit ones are 2 bytes off a multiple of 4 and need the detour through the block.
        if (reinterpret_cast<uintptr_t>(into) % alignment == 0) return ReadInto(into, frames);
        // The size is rounded up to whole ints: 3 mono frames of 16 bits are 6 bytes and take 2
        // ints. A vector of int is aligned for short as well.
        std::vector<int> block((static_cast<size_t>(frames) * shape_.FrameBytes() + sizeof(int) - 1) / sizeof(int));
        const sf_count_t got = ReadInto(reinterpret_cast<uint8_t*>(block.data()), frames);
        if (got > 0) std::memcpy(into, block.data(), static_cast<size_t>(got) * shape_.FrameBytes());
        return got;
    }

    // The pointer must be aligned for the sample type, which Read sees to. The count returned is
    // in frames, not samples, and a negative one is turned into 0, which the callers take as the
    // end of the file.
    sf_count_t ReadInto(uint8_t* aligned, uint32_t frames) {
        const sf_count_t got = shape_.bitsPerSample == 32
                                   ? snd::sf_readf_int(file_.get(), reinterpret_cast<int*>(aligned), frames)
                                   : snd::sf_readf_short(file_.get(), reinterpret_cast<short*>(aligned), frames);
        return got < 0 ? 0 : got;
    }

    std::unique_ptr<SNDFILE, SndfileCloser> file_;
    PcmShape shape_;
    bool loop_ = false;
    bool seekable_ = false;
    bool finished_ = false;
    uint64_t position_ = 0;
    std::vector<uint8_t> signal_;  // the test signal's period
    // Starts at 1 so that it is a valid divisor before MakeSignal sets the real period.
    uint32_t signalFrames_ = 1;
};

// The host's sink of the service's events: every request is answered with the next part of the source.
class RequestSink : public zem::atl::ObjectRoot, public _IAudioBroadcastServiceWMA3Events {
public:
    // The same object answers for the event interface and for plain IDispatch, since events arrive
    // through Invoke.
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable() {
        static constexpr zem::atl::InterfaceEntry table[] = {
            zem::atl::InterfaceOf<RequestSink, _IAudioBroadcastServiceWMA3Events>(),
            zem::atl::InterfaceOf<RequestSink, IDispatch, _IAudioBroadcastServiceWMA3Events>(),
        };
        return table;
    }

    // Must run before the sink is advised, since Invoke has nothing to send without a service and
    // a source. Neither pointer is counted, so both objects must outlive the connection. A block
    // is a tenth of a second at the source's own rate: 4410 frames at 44100 Hz, 800 at 8000 Hz.
    void Connect(IAudioBroadcastServiceWMA3* service, AudioSource* source) {
        service_ = service;
        source_ = source;
        blockFrames_ = source->Shape().rate / 10;
    }
    const std::optional<std::string>& Failure() const { return failure_; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override try {
        if (!count) return E_POINTER;
        *count = 0;
        // No type information is offered, and the two methods below agree with that: any index is
        // out of range and no name is known. A caller must therefore use the dispatch identifier
        // directly.
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override try {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override try {
        return DISP_E_UNKNOWNNAME;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override try {
        if (id != kRequestOnLoadAudioArray) return DISP_E_MEMBERNOTFOUND;
        // Once the source has ended or a send has failed, further requests succeed without sending
        // anything. Pump notices either state and ends the broadcast.
        if (!service_ || failure_ || source_->Finished()) return S_OK;
        // Errors are kept in failure_ rather than returned to the service, so that Run can report
        // them with their text after it has shut the service down. The first one stays, because
        // later requests return above.
        try {
            zem::atl::SafeArrayPtr array = source_->Next(blockFrames_);
            if (!array) return S_OK;
            // SendAudioArray takes the address of a pointer, so it gets a copy of it; array keeps
            // the ownership and frees the audio when this block ends.
            SAFEARRAY* passed = array.get();
            const HRESULT hr = service_->SendAudioArray(&passed);
            if (FAILED(hr)) failure_ = "SendAudioArray: " + DescribeFailure(hr);
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
        return S_OK;
    } ZEM_CATCH_RETURN()

private:
    // Not counted on purpose: the service holds this sink from Advise to Unadvise, and a counted
    // pointer back would make a cycle.
    IAudioBroadcastServiceWMA3* service_ = nullptr;  // the command holds it
    AudioSource* source_ = nullptr;
    uint32_t blockFrames_ = 4410;
    std::optional<std::string> failure_;
};

// An IP address as given to --bind or --relay: IPv6 ones may come in brackets.
std::string WithoutBrackets(const std::string& text) {
    // Only a matching pair is removed, so "[::]" becomes "::" while a lone bracket stays and fails
    // the address check that follows.
    return text.size() >= 2 && text.front() == '[' && text.back() == ']' ? text.substr(1, text.size() - 2) : text;
}

// A colon marks an IPv6 address, which needs brackets in a URL to keep its colons apart from the
// one before the port.
std::string UrlHost(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// The port of "http://host:port" (0 when there is none).
int PortOfUrl(const std::string& url) {
    const auto colon = url.rfind(':');
    if (colon == std::string::npos || colon < 6) return 0;
    try {
        return std::stoi(url.substr(colon + 1));
    } catch (const std::exception&) {
        return 0;
    }
}


class BroadcastCommand final : public Command {
public:
    const char* Name() const override { return "broadcast"; }
    const char* Summary() const override { return "Broadcast an audio file (or a test signal) live to network listeners"; }
    void Configure(CLI::App& sub) override {
        sub.add_option("input", input_, "Audio file that libsndfile reads; without one, a two-tone test signal");
        sub.add_option("--port", port_, "TCP port to serve on (0 picks a free one)")->check(CLI::Range(0, 65535));
        sub.add_option("--bind", bind_,
                       "Address to listen on (repeatable); without it, every interface, IPv4 and IPv6, as the "
                       "component's network sink does (or ZEM_NET_BIND)");
        sub.add_option("--relay", relays_,
                       "ADDR[/PREFIX] of relays (repeatable): listeners from there get slots kept for them and a "
                       "longer allowance before a stalled one is dropped");
        sub.add_option("--relay-slots", relaySlots_, "Listener slots kept for relays, of the 50 (default: one per --relay)")
            ->check(CLI::Range(0, 50));
        sub.add_option("--status-from", statusFrom_,
                       "ADDR[/PREFIX] that may read http://ADDR:P/status and /status.json besides 127.0.0.1 and ::1 "
                       "(repeatable); the page names the listeners' addresses, so others get 403");
        sub.add_option("--profile", profile_, "Stock profile number or name (see zemwma profiles), or a .prx file");
        sub.add_flag("--loop", loop_, "Start IN again at its end");
        // A CLI11 validator returns an empty string to accept a value and the error text to refuse
        // it. As 0 is refused here, duration_ can use it for "no limit".
        sub.add_option("--duration", duration_, "Stop after this many seconds")->check(CLI::Validator(
            [](std::string& value) {
                try {
                    if (std::stod(value) > 0) return std::string();
                } catch (const std::exception&) {
                }
                return std::string("must be a number of seconds above 0");
            },
            "SECONDS"));
    }

    int Run() override {
        // The settings go first because the network sink takes them from the environment. The
        // source follows, so that an unreadable input fails before the component is loaded.
        ConfigureSink();
        AudioSource source(input_, loop_);
        EnsureModulesRegistered();
        auto format = ChooseFormat(profile_);

        CLSID clsid{};
        ThrowIfFailed(CLSIDFromProgID(kServiceProgId, &clsid), "CLSIDFromProgID " + Utf8(kServiceProgId));
        zem::atl::ComPtr<IAudioBroadcastServiceWMA3> service;
        ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioBroadcastServiceWMA3,
                                       service.put_void()),
                      "CoCreateInstance " + Utf8(kServiceProgId));
        ThrowIfFailed(service->SetFormat(format.get()), "SetFormat");
        // The status page names the profile; the sink reads it from its setting when the stream begins.
        zem::atl::Bstr profileName;
        // The name serves only the status page, so failing to get it does not stop the broadcast.
        if (SUCCEEDED(format->get_ProfileName(profileName.put())))
            SetVariable("ZEM_NET_STATUS_PROFILE", profileName.ToUtf8());

        // sinkObject and sink are the same object: the first gives access to Connect and Failure,
        // the second holds the reference that keeps it alive until Run returns.
        zem::atl::ComObject<RequestSink>* sinkObject = nullptr;
        ThrowIfFailed(zem::atl::CreateDirect(&sinkObject), "event sink");
        zem::atl::ComPtr<_IAudioBroadcastServiceWMA3Events> sink(sinkObject);
        sinkObject->Connect(service.get(), &source);
        zem::atl::ComPtr<IConnectionPointContainer> container;
        ThrowIfFailed(service.As(&container), "IConnectionPointContainer");
        zem::atl::ComPtr<IConnectionPoint> point;
        ThrowIfFailed(container->FindConnectionPoint(DIID__IAudioBroadcastServiceWMA3Events, point.put()),
                      "FindConnectionPoint");
        DWORD cookie = 0;
        // Advised before Start, so that no request for audio is missed. The cookie is needed to
        // undo the connection.
        ThrowIfFailed(point->Advise(sink.get(), &cookie), "Advise");

        const HRESULT started = service->Start(port_, 44100, 2, 16);
        if (FAILED(started)) {
            point->Unadvise(cookie);
            // The service reports its one code for every failure of Start; the runtime's reason says
            // where it could not listen and why. A runtime that keeps no reason is explained by
            // trying the same addresses here.
            if (const std::string reason = RuntimeReason(); reason.rfind("cannot listen on ", 0) == 0) throw HostError(reason);
            // No addresses means every interface, tried as one empty address. An address that can
            // be listened on gives an empty reason and the loop moves on.
            for (const auto& address : listenAddresses_.empty() ? std::vector<std::string>{""} : listenAddresses_) {
                const std::string why = WhyCannotListen(address, port_);
                if (!why.empty())
                    throw HostError("cannot listen on " + (address.empty() ? std::string("every interface") : address) +
                                    " port " + std::to_string(port_) + ": " + why);
            }
            // Reached when no address explains the failure. started is known to be a failure code,
            // so this throws and the code below runs only after a successful Start.
            ThrowIfFailed(started, "Start on port " + std::to_string(port_));
        }
        zem::atl::Bstr url;
        service->get_HostURL(url.put());
        // Taken from the service's own URL, since with --port 0 the number is known only after
        // Start.
        const int servedPort = PortOfUrl(url.ToUtf8());
        // The addresses listened on, never a host name that may resolve elsewhere.
        const auto hosts = listenAddresses_.empty() || listenAddresses_ == std::vector<std::string>{"::"} ||
                                   listenAddresses_ == std::vector<std::string>{"0.0.0.0"}
                               ? InterfaceAddresses()
                               : listenAddresses_;
        for (const char* scheme : {"mmsh", "http"})
            for (const auto& host : hosts)
                std::cout << scheme << "://" << UrlHost(host) << ':' << servedPort << "/\n";
        // Flushed now because Pump may run for hours, and a program reading this output through a
        // pipe needs the URLs at once.
        std::cout << std::flush;

        const StopRequests stopRequests;
        const int status = Pump(service.get(), *sinkObject, source, servedPort);

        // Disconnected first, so that stopping the service cannot bring in another request. A
        // failure is thrown only after both steps.
        point->Unadvise(cookie);
        service->Stop();
        if (const auto& failure = sinkObject->Failure()) throw HostError(*failure);
        return status;
    }

private:
    // The network sink's settings for this process: what --bind and --relay give, else what the
    // environment already says.
    void ConfigureSink() {
        // By reference, so the form without brackets is what goes into ZEM_NET_BIND below.
        for (auto& address : bind_) {
            address = WithoutBrackets(address);
            if (!IsIpAddress(address)) throw UsageError("--bind " + address + ": not an IP address");
        }
        for (const auto& [option, ranges] :
             {std::pair{"--relay", &relays_}, std::pair{"--status-from", &statusFrom_}}) {
            for (const auto& range : *ranges) {
                const auto slash = range.find('/');
                const std::string address = WithoutBrackets(range.substr(0, slash));
                bool prefixOk = true;
                if (slash != std::string::npos) {
                    const std::string digits = range.substr(slash + 1);
                    const int width = address.find(':') != std::string::npos ? 128 : 32;
                    // The limit of three digits is checked before stoi, which therefore cannot
                    // overflow. An IPv4 prefix may be 0 to 32 and an IPv6 one 0 to 128; a slash
                    // with nothing after it is refused.
                    prefixOk = !digits.empty() && digits.size() <= 3 &&
                               digits.find_first_not_of("0123456789") == std::string::npos && std::stoi(digits) <= width;
                }
                if (!IsIpAddress(address) || !prefixOk)
                    throw UsageError(std::string(option) + " " + range + ": not ADDR or ADDR/PREFIX");
            }
        }
        auto joined = [](const std::vector<std::string>& items) {
            std::string out;
            for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
            return out;
        };
        // Each variable is set only when its option was given, so a value already in the
        // environment otherwise stays in force.
        if (!bind_.empty()) SetVariable("ZEM_NET_BIND", joined(bind_));
        if (!relays_.empty()) SetVariable("ZEM_NET_RELAYS", joined(relays_));
        if (!statusFrom_.empty()) SetVariable("ZEM_NET_STATUS_FROM", joined(statusFrom_));
        if (relaySlots_) SetVariable("ZEM_NET_RELAY_SLOTS", std::to_string(*relaySlots_));
        listenAddresses_.clear();
        // Read back from the environment rather than from bind_, so that addresses set there
        // without --bind are also the ones printed and tried.
        if (const char* bind = std::getenv("ZEM_NET_BIND")) {
            std::string rest = bind;
            for (size_t start = 0; start <= rest.size();) {
                // The last item has no comma after it, so its end is the end of the text. For "a,
                // b" the items are "a" and " b", and start then becomes 5, past the size of 4,
                // which ends the loop.
                const size_t comma = std::min(rest.find(',', start), rest.size());
                std::string item = rest.substr(start, comma - start);
                // For an item of blanks alone find_first_not_of gives npos, which erases
                // everything; the next line then has nothing to do and the item is skipped.
                item.erase(0, item.find_first_not_of(' '));
                item.erase(item.find_last_not_of(' ') + 1);
                if (!item.empty()) listenAddresses_.push_back(WithoutBrackets(item));
                start = comma + 1;
            }
        }
    }

    // Dispatches this thread's messages until a stop signal, the duration, or (without --loop)
    // the end of IN once the writer clock has passed the last audio sent.
    int Pump(IAudioBroadcastServiceWMA3* service, const RequestSink& sink, const AudioSource& source, int port) {
        const auto start = std::chrono::steady_clock::now();
        const bool terminal = ErrorIsTerminal();
        zem::atl::ComPtr<IAudioInfo> info;
        service->get_AudioInfo(info.put());
        // Set back by a second so that the first status line appears on the first pass.
        auto lastStatus = start - std::chrono::seconds(1);
        while (!StopRequests::Requested() && !sink.Failure()) {
            // Wakes for a message or after 100 ms, so the stop signal, the duration and the end of
            // the source are checked even when no messages arrive.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            MSG message;
            // The queue is emptied completely, because the wait above returns only for input that
            // is new since the last look at the queue.
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            const auto now = std::chrono::steady_clock::now();
            if (duration_ > 0 && now - start >= std::chrono::duration<double>(duration_)) break;
            VARIANT clock;
            VariantInit(&clock);
            service->get_CurrentTime(&clock);
            // The clock counts in units of 100 ns, so 15000000 becomes 1500 ms, the unit of the
            // duration it is compared with.
            const LONGLONG writerMs = clock.llVal / 10000;
            zem::atl::Variant sent;
            if (info) info->get_Duration(sent.put());
            const LONGLONG sentMs = sent.get()->vt == VT_EMPTY ? 0 : sent.get()->llVal;
            // The source ends before its last audio has been written. With 12300 ms sent and the
            // writer at 12100, the loop goes on so that the tail is not cut off.
            if (source.Finished() && writerMs >= sentMs) break;
            if (terminal && now - lastStatus >= std::chrono::milliseconds(500)) {
                lastStatus = now;
                // The carriage return rewrites the same line, and the spaces at the end cover what
                // a longer line left behind. Tenths are cut, not rounded: 12370 ms shows as 12.3
                // s.
                std::fprintf(stderr, "\r%d listener(s), sent %lld.%01lld s, writer %lld.%01lld s   ", CountListeners(port),
                             static_cast<long long>(sentMs / 1000), static_cast<long long>((sentMs % 1000) / 100),
                             static_cast<long long>(writerMs / 1000), static_cast<long long>((writerMs % 1000) / 100));
                std::fflush(stderr);
            }
        }
        // Leaves the status line, so that an error message or the shell's prompt starts on a line
        // of its own.
        if (terminal) std::fputc('\n', stderr);
        return 0;
    }

    std::string input_, profile_;
    // bind_ holds what the options gave; listenAddresses_ holds what is in force once
    // ConfigureSink has read the environment, and is empty for every interface.
    std::vector<std::string> bind_, relays_, statusFrom_, listenAddresses_;
    // Optional because 0 is a valid choice that differs from leaving the default.
    std::optional<int> relaySlots_;
    int port_ = 8080;
    bool loop_ = false;
    double duration_ = 0;
};

}  // namespace

std::unique_ptr<Command> MakeBroadcastCommand() { return std::make_unique<BroadcastCommand>(); }

}  // namespace zemwma

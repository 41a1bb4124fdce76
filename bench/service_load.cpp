// Load client for kestrave-service and its peers, on 127.0.0.1 only. Two commands:
//
//   throughput: sends each request path of a file once, over keep-alive connections with a
//     fixed number in flight (HTTPS, or plain HTTP with --plain), and prints how many answers
//     came back, how many were complete, and the time taken.
//   soak: times normal checks (a new connection each, one at a time) for a while, alone or
//     while attacking the service in one way, from other loopback addresses, and prints the
//     checks' p50, p99 and maximum.
//   hold: opens connections from other loopback addresses (100 per address) and holds them
//     for a while, idle or each waiting for the check of a host that never answers; prints
//     "holding N" once all are open, and closes them all at the end.

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Stream = asio::ssl::stream<tcp::socket>;
using namespace std::chrono_literals;

// Option values keyed by their name without the leading "--". number uses std::stoi, which throws
// on text that is not a number.
struct Options
{
    std::map<std::string, std::string> values;

    std::string text(const std::string &name, const std::string &fallback = {}) const
    {
        const auto found = values.find(name);
        return found == values.end() ? fallback : found->second;
    }
    int number(const std::string &name, int fallback) const
    {
        const auto found = values.find(name);
        return found == values.end() ? fallback : std::stoi(found->second);
    }
};

// Starts at argv[2], because argv[1] is the command. "--port 8443 --plain --paths f" gives
// port=8443, plain=1 and paths=f. An option followed by another option, or by nothing, gets "1";
// words that do not start with "--" are skipped.
Options optionsFrom(int argc, char *argv[])
{
    Options options;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0)
            continue;
        const bool hasValue = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0;
        options.values[name.substr(2)] = hasValue ? argv[++i] : "1";
    }
    return options;
}

std::string request(const std::string &path)
{
    // Sends no Connection header, so HTTP/1.1 keeps the connection alive by default and throughput
    // can send the next request on it.
    return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

// Length of the first whole response in `buffer`, or 0 while it is incomplete.
std::size_t responseLength(const std::string &buffer)
{
    const std::size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return 0;
    // Lowercased so that any capitalisation of Content-Length matches. A 60-byte head with length
    // 50 gives a total of 60 + 4 + 50 = 114. A head with no length counts as having no body.
    std::string head = buffer.substr(0, headEnd);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t lengthAt = head.find("content-length:");
    const std::size_t length = lengthAt == std::string::npos ? 0 : std::stoul(head.substr(lengthAt + 15));
    const std::size_t total = headEnd + 4 + length;
    return buffer.size() >= total ? total : 0;
}

bool isComplete(const std::string &response)
{
    // Matches the canned server's trailing fields or a "probe_success 1" line.
    return response.find("|||1|||1|||1") != std::string::npos
        || response.find("probe_success 1") != std::string::npos;
}

tcp::endpoint serviceAt(int port)
{
    return { asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port) };
}

// A loopback source address other than 127.0.0.1, one per `index`.
asio::ip::address_v4 attacker(int index)
{
    return asio::ip::make_address_v4("127.0.1." + std::to_string(1 + index % 250));
}

// One connection, TLS or plain, from a chosen source address: opens, sends, reads responses.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    // With a TLS context the connection lives in m_stream, on that stream's own socket, and
    // m_socket goes unused. Without one, m_socket carries plain bytes.
    Connection(asio::io_context &io, asio::ssl::context *tls)
        : m_socket(io)
    {
        if (tls)
            m_stream.emplace(io, *tls);
    }

    // Binds to the chosen source address on any port, then connects. In plain mode or after a
    // failed connect, `opened` reports the connect result. Otherwise it reports the result of a
    // client handshake that verifies the peer. Errors from open, set_option and bind are not
    // checked; a failed bind shows up as a failed connect.
    void open(
        const tcp::endpoint &service, const asio::ip::address_v4 &from, std::function<void(bool)> opened)
    {
        auto &socket = lowest();
        boost::system::error_code error;
        socket.open(tcp::v4(), error);
        socket.set_option(tcp::socket::reuse_address(true), error);
        socket.bind({ from, 0 }, error);
        socket.async_connect(service, [self = shared_from_this(), opened](boost::system::error_code error) {
            if (error || !self->m_stream) {
                opened(!error);
                return;
            }
            self->m_stream->set_verify_mode(asio::ssl::verify_peer);
            self->m_stream->async_handshake(
                Stream::client, [self, opened](boost::system::error_code error) { opened(!error); });
        });
    }

    void send(const std::string &bytes, std::function<void(bool)> sent)
    {
        // m_out keeps the bytes alive until the write completes, so a caller must wait for `sent`
        // before it sends again on the same connection.
        m_out = bytes;
        const auto done = [self = shared_from_this(), sent](
                              boost::system::error_code error, std::size_t) { sent(!error); };
        if (m_stream)
            asio::async_write(*m_stream, asio::buffer(m_out), done);
        else
            asio::async_write(m_socket, asio::buffer(m_out), done);
    }

    // Calls `answered` with the next whole response, or with nothing when the connection ends.
    void receive(std::function<void(std::optional<std::string>)> answered)
    {
        // Responses already buffered are handed out first, so a second response that arrived in
        // the same read is not lost.
        if (const std::size_t length = responseLength(m_in)) {
            std::string response = m_in.substr(0, length);
            m_in.erase(0, length);
            answered(std::move(response));
            return;
        }
        // Each read appends up to 16384 bytes and tries again. Any error, end of stream included,
        // reports nothing and drops the partial bytes.
        const auto read
            = [self = shared_from_this(), answered](boost::system::error_code error, std::size_t n) {
                  if (error) {
                      answered(std::nullopt);
                      return;
                  }
                  self->m_in.append(self->m_chunk.data(), n);
                  self->receive(answered);
              };
        if (m_stream)
            m_stream->async_read_some(asio::buffer(m_chunk), read);
        else
            m_socket.async_read_some(asio::buffer(m_chunk), read);
    }

    void close()
    {
        // Closes the socket without a TLS shutdown; pending reads and writes then complete with
        // errors.
        boost::system::error_code ignored;
        lowest().close(ignored);
    }

private:
    tcp::socket &lowest() { return m_stream ? m_stream->next_layer() : m_socket; }

    tcp::socket m_socket;
    std::optional<Stream> m_stream;
    std::array<char, 16384> m_chunk {};
    std::string m_in;
    std::string m_out;
};

// With an empty CA file no trust anchors are loaded, so verify_peer fails every handshake; soak
// uses this as its distrustful context. load_verify_file throws if the file cannot be loaded.
std::unique_ptr<asio::ssl::context> clientTls(const std::string &caFile)
{
    auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    if (!caFile.empty())
        tls->load_verify_file(caFile);
    return tls;
}

// Each connection sends its next path only after its previous answer, so at most `connections`
// requests are in flight and each path goes out once. The single-threaded loop shares `next`.
// io.run returns once every connection has closed. A failed send or read drops that connection
// without retry, which leaves its path unanswered and makes the exit status 1.
int throughput(const Options &options)
{
    asio::io_context io;
    // The presence of "plain" alone chooses plain HTTP; its value is not read.
    const auto tls = options.values.count("plain") ? nullptr : clientTls(options.text("ca"));
    std::vector<std::string> paths;
    std::ifstream list(options.text("paths"));
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            paths.push_back(line);
    const tcp::endpoint service = serviceAt(options.number("port", 0));
    std::size_t next = 0;
    long answers = 0;
    long complete = 0;

    std::function<void(std::shared_ptr<Connection>)> sendNext = [&](std::shared_ptr<Connection> connection) {
        if (next == paths.size()) {
            connection->close();
            return;
        }
        // `next` is advanced before the send, so no other connection takes the same path.
        connection->send(request(paths[next++]), [&, connection](bool sent) {
            if (!sent)
                return;
            connection->receive([&, connection](std::optional<std::string> response) {
                if (!response)
                    return;
                ++answers;
                complete += isComplete(*response);
                sendNext(connection);
            });
        });
    };
    const auto started = Clock::now();
    // Default 50 connections, all from 127.0.0.1.
    for (int i = 0; i < options.number("connections", 50); ++i) {
        auto connection = std::make_shared<Connection>(io, tls.get());
        connection->open(service, asio::ip::make_address_v4("127.0.0.1"), [&, connection](bool opened) {
            if (opened)
                sendNext(connection);
        });
    }
    io.run();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("answers %ld complete %ld seconds %.3f\n", answers, complete, seconds);
    return answers == long(paths.size()) ? 0 : 1;
}

// Keeps `count` attacking connections of one kind open for as long as the io_context runs,
// opening a new one whenever the service closes one.
class Attack
{
public:
    // The contexts and io_context are held by reference and must outlive every handler this object
    // schedules.
    Attack(asio::io_context &io, asio::ssl::context &trusting, asio::ssl::context &distrustful,
        const tcp::endpoint &service, const std::string &silentCheck)
        : m_io(io)
        , m_trusting(trusting)
        , m_distrustful(distrustful)
        , m_service(service)
        , m_silentCheck(silentCheck)
    {
    }

    // Connections per kind: slowloris 600 across 6 addresses (index / 100), idle 2000 across 20,
    // silent-flood 500 all from one address, busy-flood 1024 as 128 on each of 8 addresses. Any
    // other kind, "none" included, starts nothing.
    void start(const std::string &kind)
    {
        if (kind == "failed-handshakes")
            failHandshakes();
        else if (kind == "slowloris")
            for (int i = 0; i < 600; ++i)
                trickle(i);
        else if (kind == "idle")
            for (int i = 0; i < 2000; ++i)
                idle(i);
        else if (kind == "silent-flood")
            for (int i = 0; i < 500; ++i)
                checkSilentHost(attacker(0));
        else if (kind == "busy-flood")
            for (int i = 0; i < 8 * 128; ++i)
                checkSilentHost(attacker(i / 128));
    }

private:
    // 50 handshakes a second by clients that do not trust the service's certificate.
    void failHandshakes()
    {
        // Reschedules itself every 20 ms for as long as the loop runs, each time from the next
        // source address. The shared_ptr captured in the handler keeps the timer alive.
        auto timer = std::make_shared<asio::steady_timer>(m_io, 20ms);
        timer->async_wait([this, timer](boost::system::error_code) {
            auto connection = std::make_shared<Connection>(m_io, &m_distrustful);
            // The connection is closed whatever the handshake gave.
            connection->open(m_service, attacker(m_next++), [connection](bool) { connection->close(); });
            failHandshakes();
        });
    }

    // A byte of a request every 3 seconds.
    void trickle(int index)
    {
        auto connection = std::make_shared<Connection>(m_io, &m_trusting);
        connection->open(m_service, attacker(index / 100), [this, connection, index](bool opened) {
            if (!opened) {
                trickle(index);
                return;
            }
            sendByte(connection, index, 0);
        });
    }

    // Sends byte `at` of the request, taken modulo its length, so after the last byte it starts
    // the request again on the same connection. A failed send replaces the connection with a new
    // one under the same index.
    void sendByte(std::shared_ptr<Connection> connection, int index, std::size_t at)
    {
        static const std::string slow = request("/kestrave/app/app_info.php?page=About");
        connection->send(slow.substr(at % slow.size(), 1), [this, connection, index, at](bool sent) {
            if (!sent) {
                trickle(index);
                return;
            }
            // The timer's error is ignored, so the next byte follows even if the wait ended early.
            auto timer = std::make_shared<asio::steady_timer>(m_io, 3s);
            timer->async_wait([this, timer, connection, index, at](
                                  boost::system::error_code) { sendByte(connection, index, at + 1); });
        });
    }

    void idle(int index)
    {
        auto connection = std::make_shared<Connection>(m_io, &m_trusting);
        connection->open(m_service, attacker(index / 100), [this, connection, index](bool opened) {
            if (!opened) {
                reopenLater([this, index] { idle(index); });
                return;
            }
            // Waits for the service to close it, then comes back.
            connection->receive([this, connection, index](std::optional<std::string>) {
                reopenLater([this, index] { idle(index); });
            });
        });
    }

    // From one client address, a check of a host that never answers; again once answered.
    void checkSilentHost(const asio::ip::address_v4 &from)
    {
        auto connection = std::make_shared<Connection>(m_io, &m_trusting);
        connection->open(m_service, from, [this, connection, from](bool opened) {
            if (!opened) {
                reopenLater([this, from] { checkSilentHost(from); });
                return;
            }
            askSilentHost(connection, from);
        });
    }

    // Asks again on the same connection each time an answer comes. When the send fails or the
    // connection ends, it opens a new connection from the same address after the delay.
    void askSilentHost(std::shared_ptr<Connection> connection, const asio::ip::address_v4 &from)
    {
        connection->send(request(m_silentCheck), [this, connection, from](bool sent) {
            if (!sent) {
                reopenLater([this, from] { checkSilentHost(from); });
                return;
            }
            connection->receive([this, connection, from](std::optional<std::string> response) {
                if (response)
                    askSilentHost(connection, from);
                else
                    reopenLater([this, from] { checkSilentHost(from); });
            });
        });
    }

    // The 100 ms delay keeps a refused or closed connection from spinning in a tight reconnect
    // loop.
    void reopenLater(std::function<void()> reopen)
    {
        auto timer = std::make_shared<asio::steady_timer>(m_io, 100ms);
        timer->async_wait([timer, reopen](boost::system::error_code) { reopen(); });
    }

    asio::io_context &m_io;
    asio::ssl::context &m_trusting;
    asio::ssl::context &m_distrustful;
    const tcp::endpoint m_service;
    const std::string m_silentCheck;
    int m_next = 0;
};

// Normal checks, one at a time, each on a new connection from 127.0.0.1, every 50 ms.
class NormalChecks
{
public:
    NormalChecks(asio::io_context &io, asio::ssl::context &tls, const tcp::endpoint &service,
        const std::string &check, Clock::time_point until)
        : m_io(io)
        , m_tls(tls)
        , m_service(service)
        , m_check(check)
        , m_until(until)
    {
    }

    // Stops scheduling once `m_until` has passed. Latency runs from before the connect until the
    // answer, so it includes the TCP and TLS handshakes.
    void next()
    {
        if (Clock::now() >= m_until)
            return;
        const auto started = Clock::now();
        auto connection = std::make_shared<Connection>(m_io, &m_tls);
        connection->open(
            m_service, asio::ip::make_address_v4("127.0.0.1"), [this, connection, started](bool opened) {
                if (!opened) {
                    done(started, false);
                    return;
                }
                connection->send(request(m_check), [this, connection, started](bool sent) {
                    if (!sent) {
                        done(started, false);
                        return;
                    }
                    connection->receive([this, connection, started](std::optional<std::string> response) {
                        connection->close();
                        done(started, response && isComplete(*response));
                    });
                });
            });
    }

    // Takes index q × (n − 1), truncated: with 200 checks p99 is element 197 (0.99 × 199 =
    // 197.01). With no checks every figure prints as 0.
    void report(const std::string &scenario)
    {
        std::sort(m_latencies.begin(), m_latencies.end());
        const auto at = [this](double q) {
            return m_latencies.empty() ? 0.0 : m_latencies[std::size_t(q * double(m_latencies.size() - 1))];
        };
        std::printf("%-18s checks %4zu failed %3d  p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms\n",
            scenario.c_str(), m_latencies.size(), m_failed, at(0.5), at(0.99),
            m_latencies.empty() ? 0.0 : m_latencies.back());
    }

private:
    // Failed and incomplete checks are recorded with their latency too. The next check starts 50
    // ms after this one ended, not on a fixed clock.
    void done(Clock::time_point started, bool complete)
    {
        m_latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        m_failed += complete ? 0 : 1;
        auto timer = std::make_shared<asio::steady_timer>(m_io, 50ms);
        timer->async_wait([this, timer](boost::system::error_code) { next(); });
    }

    asio::io_context &m_io;
    asio::ssl::context &m_tls;
    const tcp::endpoint m_service;
    const std::string m_check;
    const Clock::time_point m_until;
    std::vector<double> m_latencies;
    int m_failed = 0;
};

// A host that takes connections on 127.0.0.1 and never says a word; the path of a check of it.
class SilentHost
{
public:
    explicit SilentHost(asio::io_context &io)
        : m_acceptor(io, { asio::ip::make_address_v4("127.0.0.1"), 0 })
    {
        hold();
    }
    std::string check() const
    {
        return "/kestrave/app/checker.php?host=127.0.0.1:"
            + std::to_string(m_acceptor.local_endpoint().port());
    }

private:
    void hold()
    {
        // Keeps every accepted socket in m_held without reading or writing, so the peer gets no
        // answer, and accepts again even after an error.
        m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (!error)
                m_held.push_back(std::move(socket));
            hold();
        });
    }

    tcp::acceptor m_acceptor;
    std::vector<tcp::socket> m_held;
};

// Opens `count` TLS connections from 127.0.2.x addresses and prints one line once all have either
// succeeded or failed. It then closes them all after `seconds` and stops the loop. Exit status 1
// if any failed.
int hold(const Options &options)
{
    asio::io_context io;
    const auto tls = clientTls(options.text("ca"));
    const tcp::endpoint service = serviceAt(options.number("port", 0));
    const int count = options.number("connections", 1000);
    const bool queued = options.values.count("queued") > 0;
    SilentHost silent(io);
    std::vector<std::shared_ptr<Connection>> connections;
    int ready = 0;
    int failed = 0;
    asio::steady_timer end(io);
    // With --queued, a connection counts as ready once its request is written, not once it is
    // answered. Only the call that brings ready + failed to `count` prints and starts the end
    // timer.
    const auto counted = [&](bool ok) {
        ready += ok;
        failed += !ok;
        if (ready + failed < count)
            return;
        std::printf("holding %d failed %d\n", ready, failed);
        std::fflush(stdout);
        end.expires_after(std::chrono::seconds(options.number("seconds", 10)));
        end.async_wait([&](boost::system::error_code) {
            for (const auto &connection : connections)
                connection->close();
            io.stop();
        });
    };
    // A few hundred handshakes under way at once: more would only wait in the service's
    // queue past its head time-out, which counts from the connection.
    int next = 0;
    std::function<void()> openNext = [&] {
        if (next == count)
            return;
        auto connection = std::make_shared<Connection>(io, tls.get());
        connections.push_back(connection);
        const auto from = asio::ip::make_address_v4("127.0.2." + std::to_string(1 + next++ / 100));
        connection->open(service, from, [&, connection](bool opened) {
            // Each finished open starts the next one, which keeps the 200 started below in flight
            // until `count` is reached.
            openNext();
            if (!opened || !queued) {
                counted(opened);
                return;
            }
            connection->send(request(silent.check()), counted);
        });
    };
    for (int i = 0; i < 200; ++i)
        openNext();
    io.run();
    return failed == 0 ? 0 : 1;
}

// Starts the chosen load on its own loop and thread, waits 3 s, then times normal checks for
// `seconds` on this thread's loop. The report comes only after the load thread has joined.
int soak(const Options &options)
{
    // The attack runs on a thread and loop of its own, so that its thousands of connections
    // do not delay the timing of the normal checks.
    asio::io_context attackLoop;
    asio::io_context io;
    const auto trusting = clientTls(options.text("ca"));
    const auto distrustful = clientTls({});
    const tcp::endpoint service = serviceAt(options.number("port", 0));
    const std::string kind = options.text("attack", "none");
    const int seconds = options.number("seconds", 20);

    // The silent host accepts on the load thread's loop.
    const SilentHost silent(attackLoop);
    const std::string silentCheck = silent.check();

    // A separate context from the one the checks use, so the two threads never share one SSL
    // context.
    const auto attackTls = clientTls(options.text("ca"));
    Attack attack(attackLoop, *attackTls, *distrustful, service, silentCheck);
    attack.start(kind);
    // Keeps attackLoop.run from returning at once when the kind starts nothing.
    auto attackWork = asio::make_work_guard(attackLoop);
    std::thread attacker([&attackLoop] { attackLoop.run(); });
    // The attack builds up for a few seconds before normal checks are timed.
    const auto measureFrom = Clock::now() + 3s;
    NormalChecks checks(
        io, *trusting, service, options.text("check"), measureFrom + std::chrono::seconds(seconds));
    asio::steady_timer begin(io, measureFrom);
    begin.async_wait([&](boost::system::error_code) { checks.next(); });
    // Two extra seconds let the last check that started before the deadline finish before the loop
    // stops.
    asio::steady_timer end(io, measureFrom + std::chrono::seconds(seconds) + 2s);
    end.async_wait([&](boost::system::error_code) { io.stop(); });
    io.run();
    // The load loop is stopped and joined before report reads the latencies.
    attackLoop.stop();
    attacker.join();
    checks.report(kind);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string command = argc > 1 ? argv[1] : "";
    // Options are parsed from argv[2] onward whatever the command is; an unknown or missing
    // command prints the usage and returns 2.
    const Options options = optionsFrom(argc, argv);
    if (command == "throughput")
        return throughput(options);
    if (command == "soak")
        return soak(options);
    if (command == "hold")
        return hold(options);
    std::fprintf(stderr,
        "usage: bench_service_load throughput --port P (--ca FILE | --plain) --paths FILE [--connections N]\n"
        "       bench_service_load soak --port P --ca FILE --check PATH "
        "[--attack none|failed-handshakes|slowloris|idle|silent-flood|busy-flood] [--seconds S]\n"
        "       bench_service_load hold --port P --ca FILE [--connections N] [--queued] [--seconds S]\n");
    return 2;
}

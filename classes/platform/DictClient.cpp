/*
 * Builds a DICT request, sends it over a GIO socket as a chain of asynchronous steps (connect,
 * write, read until the end or the bound) and parses the collected text into one DictAnswer.
 * Pending steps hold a strong reference to their Lookup, so it outlives a client that has dropped
 * it; the deadline holds only a weak one. The finished flag is the gate: finish and abandon set it
 * and the step handlers test it first, so the callback runs at most once. Building the command and
 * parsing the transcript need no socket.
 */
#include "platform/DictClient.h"

#include "platform/Log.h"

#include <giomm/cancellable.h>
#include <giomm/error.h>
#include <giomm/init.h>
#include <giomm/socketclient.h>
#include <giomm/socketconnection.h>
#include <glibmm/bytes.h>
#include <glibmm/main.h>

#include <algorithm>
#include <utility>

namespace {

// RFC 2229 limits a command line to 1024 octets; the rest of the line needs far less.
constexpr size_t kMaxWordBytes = 900;
constexpr size_t kReadChunk = 16 * 1024;

// Cuts at a character boundary so that the server never sees half a UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte left out. If it continues a character, end moves back to that
  // character's first byte: with a limit of 900 and a three-byte character at 899 to 901, the cut
  // falls at 899.
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The three-digit code, or -1 unless a space or the end of the line follows it: "250 ok" gives
// 250, "2500" gives -1.
int statusCode(std::string_view line) {
  if (line.size() < 3) return -1;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    code = code * 10 + (line[i] - '0');
  }
  if (line.size() > 3 && line[3] != ' ') return -1;
  return code;
}

// The parameters of a status line, quoted or bare, after its code.
std::vector<std::string> statusParameters(std::string_view line) {
  std::vector<std::string> parameters;
  // Starts behind the code, so the line must have passed statusCode first. For 151 "cat" wn "Some
  // Name" the result is cat, wn and Some Name.
  size_t i = 3;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string parameter;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // parameter.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        parameter += line[i];
      }
      // Steps over the closing quote. Without one, i ends up one past the size, which the loop
      // conditions tolerate.
      ++i;
    } else {
      for (; i < line.size() && line[i] != ' '; ++i) parameter += line[i];
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

// The lines are views into transcript, which must outlive them. LF ends a line and a CR before it
// is dropped, so both line endings are accepted.
std::vector<std::string_view> splitLines(std::string_view transcript, bool complete) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < transcript.size()) {
    size_t end = transcript.find('\n', start);
    if (end == std::string_view::npos) {
      // A last line without its end is only whole when the server ended the exchange there.
      if (complete) lines.push_back(transcript.substr(start));
      break;
    }
    std::string_view line = transcript.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

struct DictClient::Lookup : std::enable_shared_from_this<Lookup> {
  std::function<void(const DictAnswer&)> done;
  Glib::RefPtr<Gio::Cancellable> cancellable = Gio::Cancellable::create();
  Glib::RefPtr<Gio::SocketClient> client = Gio::SocketClient::create();
  Glib::RefPtr<Gio::SocketConnection> connection;
  sigc::connection deadline;
  // Kept here because the asynchronous write reads these bytes in place until it completes.
  std::string request;
  std::string transcript;
  size_t maxAnswerBytes = 0;
  // Set by the deadline just before it cancels, so that fail can tell a timeout from another
  // error.
  bool timedOut = false;
  bool finished = false;

  void start(const std::string& server) {
    client->connect_to_host_async(server, kDefaultPort, cancellable,
                                  [self = shared_from_this()](Glib::RefPtr<Gio::AsyncResult>& result) {
                                    self->connected(result);
                                  });
  }

  void connected(Glib::RefPtr<Gio::AsyncResult>& result) {
    if (finished) return;
    try {
      connection = client->connect_to_host_finish(result);
    } catch (const Glib::Error& error) {
      fail(DictAnswer::Status::NoServer, error.what());
      return;
    }
    // Both commands go out together; the server answers them in order and closes the
    // connection after QUIT, which ends the read.
    connection->get_output_stream()->write_all_async(
        request.data(), request.size(),
        [self = shared_from_this()](Glib::RefPtr<Gio::AsyncResult>& written) { self->wrote(written); },
        cancellable);
  }

  void wrote(Glib::RefPtr<Gio::AsyncResult>& result) {
    if (finished) return;
    try {
      gsize count = 0;
      connection->get_output_stream()->write_all_finish(result, count);
    } catch (const Glib::Error& error) {
      fail(DictAnswer::Status::Failed, error.what());
      return;
    }
    readMore();
  }

  void readMore() {
    connection->get_input_stream()->read_bytes_async(
        kReadChunk, [self = shared_from_this()](Glib::RefPtr<Gio::AsyncResult>& result) { self->read(result); },
        cancellable);
  }

  void read(Glib::RefPtr<Gio::AsyncResult>& result) {
    if (finished) return;
    Glib::RefPtr<Glib::Bytes> bytes;
    try {
      bytes = connection->get_input_stream()->read_bytes_finish(result);
    } catch (const Glib::Error& error) {
      fail(DictAnswer::Status::Failed, error.what());
      return;
    }
    gsize size = 0;
    const char* data = bytes ? static_cast<const char*>(bytes->get_data(size)) : nullptr;
    if (size == 0) {
      finish(parseAnswer(transcript, true));
      return;
    }
    // Cannot wrap: a chunk that fills the room ends the lookup, so transcript never grows past the
    // bound. With 100 bytes left and 300 read, 100 are kept and the answer is parsed as cut.
    const size_t room = maxAnswerBytes - transcript.size();
    transcript.append(data, std::min<size_t>(size, room));
    if (size >= room) {
      logLine("dictionary answer cut at %zu bytes", maxAnswerBytes);
      finish(parseAnswer(transcript, false));
      return;
    }
    readMore();
  }

  void finish(const DictAnswer& answer) {
    if (finished) return;
    finished = true;
    deadline.disconnect();
    connection.reset();
    // Moved out first, so the callback can start another lookup on the same client; the step that
    // led here still holds this Lookup.
    auto callback = std::move(done);
    if (callback) callback(answer);
  }

  // The deadline only cancels; the pending step then fails and arrives here, where timedOut
  // replaces whatever status that step would have given.
  void fail(DictAnswer::Status status, const std::string& why) {
    if (finished) return;
    logLine("dictionary lookup failed: %s", why.c_str());
    DictAnswer answer;
    answer.status = timedOut ? DictAnswer::Status::TimedOut : status;
    finish(answer);
  }

  // Sets finished before cancelling, so the step that the cancellation completes returns without
  // reporting anything.
  void abandon() {
    finished = true;
    deadline.disconnect();
    cancellable->cancel();
    connection.reset();
  }
};

DictClient::DictClient(std::string server, std::chrono::milliseconds timeout, size_t maxAnswerBytes)
    : server_(std::move(server)), timeout_(timeout), maxAnswerBytes_(maxAnswerBytes) {
  // The C++ wrappers of GIO types exist only once GIO has been initialised.
  Gio::init();
}

DictClient::~DictClient() { cancel(); }

void DictClient::cancel() {
  if (lookup_) lookup_->abandon();
  lookup_.reset();
}

std::string DictClient::defineCommand(std::string_view word) {
  std::string quoted;
  for (char c : cutUtf8(word, kMaxWordBytes)) {
    // The cast matters where char is signed: bytes of a UTF-8 sequence would otherwise be negative
    // and turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    // Escapes what would end or alter the quoted argument: a"b is sent as "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "DEFINE * \"" + quoted + "\"\r\n";
}

DictAnswer DictClient::parseAnswer(std::string_view transcript, bool complete) {
  DictAnswer answer;
  const std::vector<std::string_view> lines = splitLines(transcript, complete);
  // Without the 220 banner the default answer goes back, whose status is Failed.
  if (lines.empty() || statusCode(lines.front()) != 220) return answer;

  bool ended = false;
  for (size_t i = 1; i < lines.size() && !ended; ++i) {
    const int code = statusCode(lines[i]);
    if (code == 151) {
      const std::vector<std::string> parameters = statusParameters(lines[i]);
      DictDefinition definition;
      if (parameters.size() > 0) definition.word = parameters[0];
      if (parameters.size() > 1) definition.database = parameters[1];
      if (parameters.size() > 2) definition.databaseName = parameters[2];
      bool closed = false;
      // Consumes the text with the outer index, so a definition line such as "250 men" is not
      // taken for a status line.
      for (++i; i < lines.size(); ++i) {
        std::string_view text = lines[i];
        if (text == ".") {
          closed = true;
          break;
        }
        // The protocol doubles a leading dot in text to keep it apart from the closing "."; "..x"
        // becomes ".x" again.
        if (text.starts_with("..")) text.remove_prefix(1);
        if (!definition.text.empty()) definition.text += '\n';
        definition.text += text;
      }
      answer.definitions.push_back(std::move(definition));
      // The transcript stopped inside this definition. What was read of it is kept, and the status
      // is settled after the loop.
      if (!closed) break;
    } else if (code == 250) {
      ended = true;
      answer.status = answer.definitions.empty() ? DictAnswer::Status::NotFound : DictAnswer::Status::Found;
    } else if (code == 552) {
      ended = true;
      answer.status = DictAnswer::Status::NotFound;
    } else if (code >= 400 || code < 0) {
      ended = true;
      answer.status = DictAnswer::Status::Failed;
    }
  }
  // No closing status was seen. Definitions found so far still count as Found, and truncated is
  // set only when the bound cut the transcript, not when the server closed early.
  if (!ended) {
    answer.truncated = !complete;
    answer.status = answer.definitions.empty() ? DictAnswer::Status::Failed : DictAnswer::Status::Found;
  }
  return answer;
}

void DictClient::define(const std::string& word, std::function<void(const DictAnswer&)> done) {
  cancel();
  lookup_ = std::make_shared<Lookup>();
  lookup_->done = std::move(done);
  lookup_->request = defineCommand(word) + "QUIT\r\n";
  lookup_->maxAnswerBytes = maxAnswerBytes_;
  // A strong reference here would keep an abandoned Lookup in its own timer. Returning false makes
  // the timer fire once.
  lookup_->deadline = Glib::signal_timeout().connect(
      [weak = std::weak_ptr<Lookup>(lookup_)]() {
        if (auto lookup = weak.lock()) {
          lookup->timedOut = true;
          lookup->cancellable->cancel();
        }
        return false;
      },
      static_cast<unsigned>(timeout_.count()));
  lookup_->start(server_);
}

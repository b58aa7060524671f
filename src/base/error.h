// Errors as values: a text, an optional kind and an optional wrapped cause.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vrel {

// A kind of error that callers recognise through any depth of wrapping. Kinds are
// compared by address: declare each one once, as an inline constant.
struct ErrorKind {
  std::string_view text;  // the text of an error made from the kind alone
};

// The input ended: a closed pipe, a peer that closed its side, or a write that moved nothing.
inline constexpr ErrorKind kEndOfStream{"EOF"};
// The operation's context was cancelled by its owner.
inline constexpr ErrorKind kCancelled{"context canceled"};
// The operation's context ran past its deadline.
inline constexpr ErrorKind kDeadlineExceeded{"context deadline exceeded"};
// The connection or queue was already closed, possibly from another thread.
inline constexpr ErrorKind kClosed{"use of closed network connection"};
// A read or write deadline passed before the I/O finished.
inline constexpr ErrorKind kTimedOut{"i/o timeout"};
// A file or folder does not exist (ENOENT).
inline constexpr ErrorKind kNotExist{"file does not exist"};
// A file that must be new already exists (EEXIST).
inline constexpr ErrorKind kExist{"file already exists"};

class [[nodiscard]] Error {
 public:
  // A leaf error with its text.
  explicit Error(std::string text);
  // An error of a kind with the kind's own text.
  static Error of(const ErrorKind& kind);
  // An error of a kind with a text of its own.
  static Error of(const ErrorKind& kind, std::string text);
  // An error of a kind with a text of its own that keeps `cause` (its kinds and codes) too.
  static Error of(const ErrorKind& kind, std::string text, Error cause);
  // A system call's failure: "<op>: <strerror>", with the errno kept and ENOENT/EEXIST as kinds.
  static Error fromErrno(std::string_view op, int errnum);
  // A failed operation on one path: "<op> <path>: <cause>".
  static Error file(std::string op, std::string path, Error cause);
  // A failed operation between two paths: "<op> <from> <to>: <cause>".
  static Error link(std::string op, std::string from, std::string to, Error cause);
  // A fully composed text that keeps `cause` for kind tests (the text need not end in it).
  static Error withCause(std::string text, Error cause);

  const std::string& text() const;
  // True when this error or any error it wraps is of `kind`.
  bool is(const ErrorKind& kind) const;
  // The errno of the innermost system call failure, if any.
  std::optional<int> sysErrno() const;
  // The wrapped cause, or null.
  const Error* cause() const;

  // The text for users and logs: for a file or link error only its operation and cause,
  // line breaks as spaces, cut to 240 characters.
  std::string cleaned() const;

 private:
  struct Node;
  struct NodeFields;
  static std::shared_ptr<const Node> makeNode(NodeFields f);
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// "context: cause", keeping the cause.
Error wrap(Error cause, std::string_view context);

}  // namespace vrel

#include "base/error.h"

#include <cstring>

namespace vrel {

struct Error::Node {
  std::string text;
  const ErrorKind* kind = nullptr;
  std::optional<int> errnum;
  std::optional<std::string> fileOp;  // set for file and link errors
  std::optional<Error> cause;
};

struct Error::NodeFields {
  std::string text;
  const ErrorKind* kind = nullptr;
  std::optional<int> errnum = std::nullopt;
  std::optional<std::string> fileOp = std::nullopt;
  std::optional<Error> cause = std::nullopt;
};

std::shared_ptr<const Error::Node> Error::makeNode(NodeFields f) {
  auto node = std::make_shared<Node>();
  node->text = std::move(f.text);
  node->kind = f.kind;
  node->errnum = f.errnum;
  node->fileOp = std::move(f.fileOp);
  node->cause = std::move(f.cause);
  return node;
}

const std::string& Error::text() const { return node_->text; }

const Error* Error::cause() const { return node_->cause ? &*node_->cause : nullptr; }

Error::Error(std::string text) : node_(makeNode({.text = std::move(text)})) {}

Error Error::of(const ErrorKind& kind) { return of(kind, std::string(kind.text)); }

Error Error::of(const ErrorKind& kind, std::string text) {
  return Error(makeNode({.text = std::move(text), .kind = &kind}));
}

Error Error::of(const ErrorKind& kind, std::string text, Error cause) {
  return Error(makeNode({.text = std::move(text), .kind = &kind, .cause = std::move(cause)}));
}

Error Error::fromErrno(std::string_view op, int errnum) {
  const ErrorKind* kind = nullptr;
  if (errnum == ENOENT) kind = &kNotExist;
  if (errnum == EEXIST) kind = &kExist;
  std::string text(op);
  text += ": ";
  text += std::strerror(errnum);
  return Error(makeNode({.text = std::move(text), .kind = kind, .errnum = errnum}));
}

Error Error::file(std::string op, std::string path, Error cause) {
  std::string text = op + " " + path + ": " + cause.text();
  return Error(makeNode({.text = std::move(text), .fileOp = std::move(op), .cause = std::move(cause)}));
}

Error Error::link(std::string op, std::string from, std::string to, Error cause) {
  std::string text = op + " " + from + " " + to + ": " + cause.text();
  return Error(makeNode({.text = std::move(text), .fileOp = std::move(op), .cause = std::move(cause)}));
}

Error Error::withCause(std::string text, Error cause) {
  return Error(makeNode({.text = std::move(text), .cause = std::move(cause)}));
}

bool Error::is(const ErrorKind& kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_->kind == &kind) return true;
  }
  return false;
}

std::optional<int> Error::sysErrno() const {
  std::optional<int> found;
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_->errnum) found = e->node_->errnum;
  }
  return found;
}

std::string Error::cleaned() const {
  std::string text = node_->text;
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_->fileOp && e->cause() != nullptr) {
      text = *e->node_->fileOp + ": " + e->cause()->text();
      break;
    }
  }
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  constexpr size_t kMaxCodePoints = 240;
  size_t points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Count lead bytes only, so the cut never splits a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++points > kMaxCodePoints) {
      text.resize(i);
      break;
    }
  }
  return text;
}

Error wrap(Error cause, std::string_view context) {
  std::string text(context);
  text += ": ";
  text += cause.text();
  return Error::withCause(std::move(text), std::move(cause));
}

}  // namespace vrel

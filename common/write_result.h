// SPDX-License-Identifier: MIT
// The result of writing a file: written, or not, with a message for the user
// that names the file and the reason (the system's, or the encoder's).
#pragma once

#include <string>
#include <utility>

namespace zolcommon {

class WriteResult {
public:
    static WriteResult written() { return WriteResult(); }
    static WriteResult failed(std::string reason) { return WriteResult(std::move(reason)); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Empty when written; may be empty too when the writer knew no reason.
    const std::string& reason() const { return reason_; }

private:
    WriteResult() = default;
    explicit WriteResult(std::string reason) : ok_(false), reason_(std::move(reason)) {}

    bool ok_ = true;
    std::string reason_;
};

}  // namespace zolcommon

// What the tests of the stream layer share: the OS handle of a stream, a pipe
// read through a stream, and standard output pointed at a file for a while.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "io/stream_table.h"

// The state bits that the encoding decision and the probe set.
inline const uint32_t ALL_STREAM_BITS = STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_USED |
                                        STREAM_DECIDED | STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM;

inline HANDLE os_handle(FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// A pipe read through a stream made from its handle.
struct PipeStream {
    FILE* stream = nullptr;
    HANDLE writer = nullptr;
};

inline PipeStream make_pipe_stream() {
    PipeStream pipe;
    HANDLE reader = nullptr;
    if (!CreatePipe(&reader, &pipe.writer, nullptr, 0)) {
        return pipe;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(reader), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(reader);
        return pipe;
    }
    pipe.stream = _fdopen(descriptor, "rb");
    return pipe;
}

inline void write_pipe(HANDLE writer, const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

// Points the process's standard output descriptor at a file for the life of
// the object, then puts the original back in text mode, with the runtime's
// indicators and the layer's state of the stream cleared.
class StdoutRedirect {
public:
    explicit StdoutRedirect(HANDLE file) {
        fflush(stdout);
        saved_ = _dup(_fileno(stdout));
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
        if (saved_ >= 0 && descriptor >= 0) {
            active_ = _dup2(descriptor, _fileno(stdout)) == 0;
            _close(descriptor);
        } else if (descriptor >= 0) {
            _close(descriptor);
        }
    }
    ~StdoutRedirect() {
        fflush(stdout);
        clearerr(stdout);
        if (saved_ >= 0) {
            _dup2(saved_, _fileno(stdout));
            _close(saved_);
        }
        _setmode(_fileno(stdout), _O_TEXT);
        stream_clear_bits(stdout, ALL_STREAM_BITS);
    }
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;
    bool active() const { return active_; }

private:
    int saved_ = -1;
    bool active_ = false;
};

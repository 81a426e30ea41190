/*
 * Decides which format a stream or file holds by running content tests from one saved position.
 * DetectionOrder collects the built-in descriptors that have a test and orders them by DetectRank.
 * Detect walks that list and runs the tests of formats registered from outside in one batch: just
 * before the first built-in ranked at or above kExternalDetectRank, or after all of them when none
 * is. DetectFileFormat then weighs that content result against the file name's extension.
 */
#include "imaging/io/detect.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "imaging/core/file_name.h"
#include "imaging/core/registry.h"
#include "imaging/core/stream.h"
#include "imaging/core/stream_peek.h"

namespace vardelo {

namespace {

// The built-in formats that have a content test, in the order the tests run.
std::vector<const TIEFormatDescriptor*> DetectionOrder() {
    std::vector<const TIEFormatDescriptor*> order;
    for (const TIEFormatDescriptor* d : IEBuiltInFormats())
        if (d->ContentTest) order.push_back(d);
    // stable_sort keeps the IEBuiltInFormats order among equal ranks, so that order settles ties.
    std::stable_sort(order.begin(), order.end(),
                     [](auto* a, auto* b) { return a->DetectRank < b->DetectRank; });
    return order;
}

// The content tests of formats registered from outside, in registry order.
TIEFileFormat DetectExternal(TStream& stream, int64_t start) {
    for (const TFormatEntry& e : FormatEntries()) {
        // Built-in entries are skipped because Detect runs their descriptors' tests itself.
        if (e.BuiltIn || !e.ContentTest) continue;
        // A test may move the stream, so each one starts again from the same position.
        stream.SetPosition(start);
        if (e.ContentTest(stream, e.FileType)) return e.FileType;
    }
    return iffUnknown;
}

TIEFileFormat Detect(TStream& stream, int64_t start) {
    bool externalDone = false;
    for (const TIEFormatDescriptor* d : DetectionOrder()) {
        // With ranks on both sides of the threshold, the order is: lower built-ins, then every
        // external test once, then the rest.
        if (!externalDone && d->DetectRank >= kExternalDetectRank) {
            externalDone = true;
            if (const TIEFileFormat found = DetectExternal(stream, start); found != iffUnknown)
                return found;
        }
        stream.SetPosition(start);
        if (d->ContentTest(stream)) return d->Format;
    }
    // If no built-in reached the threshold, the external tests still run, last.
    return externalDone ? iffUnknown : DetectExternal(stream, start);
}

} // namespace

TIEFileFormat DetectStreamFormat(TStream& stream) {
    // Start() is the position each test rewinds to, and the position the stream is left at.
    TIEPositionGuard guard(stream);
    try {
        return Detect(stream, guard.Start());
    } catch (const std::exception&) {
        // A stream that fails while being looked at is as good as unrecognised from there on.
        return iffUnknown;
    }
}

TIEFileFormat DetectFileFormat(const std::string& fileName, bool verify) {
    TIEFileFormat content = iffUnknown;
    try {
        TFileStream file(fileName, TFileMode::Read);
        content = DetectStreamFormat(file);
    } catch (const std::exception&) {
        // The file could not be opened or read, so only the extension can decide below.
        content = iffUnknown;
    }
    const auto entry = FindFormatByExtension(IEExtractFileExt(fileName));
    const TIEFormatDescriptor* named = entry ? entry->Descriptor : nullptr;
    // The extension refines matching content, for example TIFF content under a camera-RAW
    // extension becomes that extension's type.
    if (named && content != iffUnknown && named->NamedContent == content) return entry->FileType;
    // An extension registered from outside wins whatever the content says.
    if (entry && !entry->BuiltIn) return entry->FileType;
    if (verify && content != iffUnknown) {
        const TIEFormatDescriptor* found = IEFindDescriptor(content);
        // With verify, an extension with no entry gives iffUnknown even for recognised content,
        // and a format flagged ContentDefersToName yields to the extension.
        if (!entry || (found && found->ContentDefersToName))
            return entry ? entry->FileType : iffUnknown;
        if (entry->FileType != content) return iffUnknown;
    }
    // Without verify, or when nothing was recognised, the content result stands.
    return content;
}

} // namespace vardelo

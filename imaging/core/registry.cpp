/*
 * Keeps the process-wide format list behind one mutex as a shared, immutable list. Every change
 * builds a new list under the lock and swaps the pointer in. Every lookup copies that pointer
 * under the lock and then searches without it. Built-in entries come from a descriptor table
 * installed once and are placed ahead of any entries registered earlier. Descriptor lookups search
 * that table rather than the list, so UnregisterFormat leaves them alone. Extension lists are
 * ";"-separated and matched with IESameText.
 */
#include "imaging/core/registry.h"

#include <memory>
#include <mutex>

#include "imaging/core/file_name.h"

namespace vardelo {

namespace {

using TEntryList = std::vector<TFormatEntry>;

TFormatEntry EntryOf(const TIEFormatDescriptor& d) {
    TFormatEntry e;
    e.FileType = d.Format;
    e.Description = d.Description;
    e.Extensions = d.Extensions;
    e.BuiltIn = true;
    e.DialogPages = d.DialogPages;
    // Points into the installed table, which must outlive the engine; CanRead and CanWrite then
    // consult the descriptor's codecs.
    e.Descriptor = &d;
    return e;
}

// The list is replaced, never changed in place: a reader holding a snapshot keeps a consistent
// list however many formats are registered meanwhile.
struct TRegistry {
    std::mutex lock;
    std::shared_ptr<const TEntryList> entries = std::make_shared<const TEntryList>();
    TIEFormatTable builtIn; // set once, before any load or save runs
    bool installed = false;
};

TRegistry& Registry() {
    // Built on first use; the language makes the initialisation of a function-local static happen
    // once even across threads.
    static TRegistry registry;
    return registry;
}

std::shared_ptr<const TEntryList> Snapshot() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Copying the shared pointer is the only locked work of a lookup. The list it points to is
    // never modified afterwards, so searching it needs no lock.
    return r.entries;
}

const TFormatEntry* FindIn(const TEntryList& list, TIEFileFormat format) {
    for (const TFormatEntry& e : list)
        if (e.FileType == format) return &e;
    return nullptr;
}

// Calls `f(extension)` for each item of a ";" list until it returns true.
template <class F> bool ForEachExtension(std::string_view list, F f) {
    size_t start = 0;
    // The <= lets an empty trailing item be visited. "TIF;TIFF" (size 8) gives end 3, "TIF", then
    // start 4, end 8, "TIFF", then start 9 stops the loop. "TIF;" yields "TIF" and then "", and an
    // empty list yields one empty item.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        if (f(list.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

void RegisterFormat(const TFormatEntry& entry) {
    TFormatEntry copy = entry;
    if (copy.Description.size() > kFormatTextLimit) copy.Description.resize(kFormatTextLimit);
    if (copy.Extensions.size() > kFormatTextLimit) copy.Extensions.resize(kFormatTextLimit);
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Copy-on-write: any snapshot a reader holds keeps the old list alive until its last pointer
    // goes.
    auto next = std::make_shared<TEntryList>(*r.entries);
    next->push_back(std::move(copy));
    r.entries = std::move(next);
}

void UnregisterFormat(TIEFileFormat format) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto next = std::make_shared<TEntryList>(*r.entries);
    // Only the first match is removed. With no match, the copy is discarded and the published list
    // stays as it was.
    for (auto it = next->begin(); it != next->end(); ++it) {
        if (it->FileType == format) {
            next->erase(it);
            r.entries = std::move(next);
            return;
        }
    }
}

std::optional<TFormatEntry> FindFormatByType(TIEFileFormat format) {
    const auto list = Snapshot();
    if (const TFormatEntry* e = FindIn(*list, format)) return *e;
    return std::nullopt;
}

std::optional<TFormatEntry> FindFormatByExtension(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    if (extension.empty()) return std::nullopt; // a name without extension names no format
    const auto list = Snapshot();
    for (const TFormatEntry& e : *list) {
        const bool listed = ForEachExtension(
            e.Extensions, [&](std::string_view item) { return IESameText(item, extension); });
        if (listed) return e;
    }
    return std::nullopt;
}

int FormatExtensionCount(TIEFileFormat format) {
    const auto list = Snapshot();
    const TFormatEntry* e = FindIn(*list, format);
    // An empty list returns 0 here, since ForEachExtension would still visit one empty item and
    // count 1.
    if (!e || e->Extensions.empty()) return 0;
    int count = 0;
    ForEachExtension(e->Extensions, [&](std::string_view) {
        ++count;
        return false;
    });
    return count;
}

std::string FormatExtension(TIEFileFormat format, int index) {
    const auto list = Snapshot();
    const TFormatEntry* e = FindIn(*list, format);
    if (!e || index < 0) return {};
    std::string found;
    int i = 0;
    ForEachExtension(e->Extensions, [&](std::string_view item) {
        // The counter i advances on every item. Index 1 of "TIF;TIFF" skips "TIF", stores "TIFF"
        // and returns true to stop. An out-of-range index leaves found empty.
        if (i++ != index) return false;
        found = std::string(item);
        return true;
    });
    return found;
}

std::vector<TFormatEntry> FormatEntries() {
    return *Snapshot();
}

void IEInstallBuiltInFormats(TIEFormatTable table) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.installed) return;
    auto next = std::make_shared<TEntryList>();
    for (const TIEFormatDescriptor* d : table)
        if (d->Registered) next->push_back(EntryOf(*d));
    // Entries registered before installation are appended after the built-in ones, so the
    // built-ins come first in lookup order.
    next->insert(next->end(), r.entries->begin(), r.entries->end());
    r.entries = std::move(next);
    r.builtIn = table;
    r.installed = true;
}

TIEFormatTable IEBuiltInFormats() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.builtIn;
}

const TIEFormatDescriptor* IEFindDescriptor(TIEFileFormat format) {
    if (format == iffUnknown) return nullptr;
    for (const TIEFormatDescriptor* d : IEBuiltInFormats())
        if (d->Format == format) return d;
    return nullptr;
}

namespace {

bool Lists(std::string_view list, std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    if (extension.empty()) return false;
    return ForEachExtension(list,
                            [&](std::string_view item) { return IESameText(item, extension); });
}

} // namespace

const TIEFormatDescriptor* IEFindSaveDescriptor(std::string_view extension) {
    for (const TIEFormatDescriptor* d : IEBuiltInFormats())
        if (Lists(d->SaveExtensions, extension)) return d;
    return nullptr;
}

const TIEFormatDescriptor* IEFindUnregisteredDescriptor(std::string_view extension) {
    for (const TIEFormatDescriptor* d : IEBuiltInFormats())
        if (!d->Registered && Lists(d->Extensions, extension)) return d;
    return nullptr;
}

std::string IENotSupportedReason(const TIEFormatDescriptor& format, bool writing) {
    return std::string(writing ? "writing " : "reading ") + format.Description +
           " files is not supported";
}

std::string IENotRegisteredReason(const TIEFormatDescriptor& format, bool writing) {
    const std::string_view extensions = format.Extensions;
    // Names the format by its first extension: "PNG;..." gives "PNG". An empty list falls back to
    // the description.
    const std::string_view name = extensions.substr(0, extensions.find(';'));
    return std::string(writing ? "no writer" : "no reader") + " is registered for the " +
           std::string(name.empty() ? std::string_view(format.Description) : name) + " format";
}

} // namespace vardelo

// The four image operations a conversion run needs, on one working image. The Qt window gives
// the preview's image (so the preview shows the run), the batch program one per worker, tests a
// scripted fake. engine_adapter.h builds the real one over the image engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/format_options.h"

namespace vardelo {

// Resampling filter, by its ordinal in the engine's TResampleFilter (0 = rfNone, nearest
// neighbour, the window's only filter).
using TFilterOrdinal = int;
constexpr TFilterOrdinal kFilterNone = 0;

// What --strip takes away: nothing, the location (EXIF's GPS block and XMP's GPS properties),
// the metadata but the ICC profile, or everything.
enum class TStripLevel { None, Location, Metadata, All };

// What the load may leave out because the resample after it drops it anyway.
struct TLoadScale {
    // Decode a JPEG at the largest DCT scale still covering this size (both > 0).
    int Width = 0;
    int Height = 0;
    // Decode only the pixels a nearest-neighbour resample to this size (sides as Resample takes
    // them) keeps, where the reader can; both 0: every pixel.
    int SampleWidth = 0;
    int SampleHeight = 0;
};

enum class TSaveResult {
    Written,  // the file was written
    NoWriter, // the extension has no writer: nothing was written
    Failed,   // the writer reported failure; the target was left as it was
};

struct TSaveOutcome {
    TSaveOutcome(TSaveResult result = TSaveResult::Written, std::string reason = {})
        : Result(result), Reason(std::move(reason)) {}
    TSaveResult Result;
    std::string Reason; // Failed: why, in the engine's words
};

// A finished file's working image, taken out of a worker's engine for the window to show.
class TEngineImage {
public:
    virtual ~TEngineImage() = default;
};

struct TLoadResult {
    bool Ok = false;
    std::string Reason; // not Ok: why, in the engine's words
    // The image's size in the file (before scaled decoding, before any turn).
    int FullWidth = 0, FullHeight = 0;
    int ScaleUsed = 1;    // 1, 2, 4 or 8
    bool Sampled = false; // only the pixels the requested nearest-neighbour resample keeps
    int ImageCount = 1;   // pages or frames in the file; the image is one of them
    // Ok: what the reader passed over or made up while still giving the image, in its words.
    std::vector<std::string> Warnings;
};

class IImageEngine {
public:
    virtual ~IImageEngine() = default;
    // Loads a file into the working image, starting from default parameters and an empty image
    // so that nothing of an earlier file carries over. Ok false: the reader set the aborting
    // flag or left no image. Throws for a file that cannot be opened.
    virtual TLoadResult Load(const std::string& path, const TLoadScale* scale) = 0;
    // Quality of the next JPEG save (0..100).
    virtual void SetJpegQuality(int quality) = 0;
    // -1 derives a side from the other one, 0 keeps the source's side; both -1 keep the image.
    virtual void Resample(int width, int height, TFilterOrdinal filter) = 0;
    // Writes the working image; the writer is chosen by the path's extension. Throws for a file
    // that cannot be created.
    virtual TSaveOutcome Save(const std::string& path) = 0;
    // Fills the working image with the background colour (the preview goes blank).
    virtual void Clear() = 0;

    // The steps only the batch program's options ask for; a run without them never calls them.
    // The working image's size.
    virtual std::pair<int, int> ImageSize() { return {0, 0}; }
    // Turns the pixels upright for the orientation the file gave (EXIF, TIFF) and sets the
    // orientation to 1, so the output is stored as it is seen. True when the sides swapped.
    virtual bool AutoRotate() { return false; }
    // Before a save to `path` in another format than the source's: the format options go back
    // to their defaults (EXIF, ICC, IPTC, XMP and the resolution stay), and transparency is
    // flattened onto `background` (0xRRGGBB) when that format stores none.
    virtual void PrepareFormatChange(const std::string& path, uint32_t background) {
        (void)path, (void)background;
    }
    // Writes format options set by name into the record, for the next save.
    virtual void SetFormatOptions(const std::vector<TFormatSetting>& settings) { (void)settings; }
    // Drops what `level` names (see TStripLevel).
    virtual void StripMetadata(TStripLevel level) { (void)level; }
    // Before a save: the working image is the picture of `source`, unchanged. A writer that can
    // carry that file's coded data over without loss (a JPEG into JPEG XL and back) does so.
    virtual void MarkUnchanged(const std::string& source) { (void)source; }
    // Converts the pixels from their ICC profile to sRGB (which then becomes their profile);
    // nothing without a profile. Why it could not, when it could not ("" otherwise).
    virtual std::string ConvertToSrgb() { return {}; }
    // Whether a save to `path`, in another format than the source's, would leave the ICC
    // profile out.
    virtual bool DropsProfile(const std::string& path) {
        (void)path;
        return false;
    }
    // Cuts the working image to `width` x `height` around its centre (sides larger than the
    // image's keep the image's).
    virtual void CropCentre(int width, int height) { (void)width, (void)height; }
    // The quality a save to `path` would encode at, or -1 when that save has no quality to
    // lower (a lossless format, or a lossy one set to lossless).
    virtual int LossyQuality(const std::string& path) {
        (void)path;
        return -1;
    }
    // Encodes the working image as a save to `path` at `quality` would, into `bytes` instead
    // of the file.
    virtual TSaveOutcome Encode(const std::string& path, int quality, std::vector<uint8_t>& bytes) {
        (void)path, (void)quality, (void)bytes;
        return {TSaveResult::Failed, "not supported"};
    }
    // Reads a file's header only: its size and orientation as the load would give them.
    virtual bool Probe(const std::string& path, int& width, int& height, bool& sidesSwap,
                       std::string& reason) {
        (void)path, (void)width, (void)height, (void)sidesSwap;
        reason = "not supported";
        return false;
    }

    // A copy of the working image, taken on the thread that converted it, for the engine the
    // window paints to show later (null when there is nothing to show).
    virtual std::unique_ptr<TEngineImage> TakeImage() { return nullptr; }
    // Makes an image taken from another engine of the same kind the working image.
    virtual void ShowImage(std::unique_ptr<TEngineImage> image) { (void)image; }
};

// Makes a new engine with its own working image: one per thread that converts files.
using TImageEngineFactory = std::function<std::unique_ptr<IImageEngine>()>;

} // namespace vardelo

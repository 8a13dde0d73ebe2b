// The page's module: msxrip itself, with the toolkit's programs linked in as
// functions, as the worker starts it (callMain with "--" and the image's
// name). msxrip tells the page what happens through its observer, as facts,
// while it is still at work; the page reads none of msxrip's console text
// back to learn a step or a warning.
//
// The hooks, on the Module object the worker makes (each optional; a module
// made without them runs msxrip all the same):
//
//   Module.onStepBegin(heading)
//       Before each program msxrip runs. heading: a string, as msxrip prints
//       it after "== " ("d88extract game.d88", "tunerip MUSIC.DAT",
//       "bgmsediv (BGMSE.DB2)").
//   Module.onStepEnd(heading, program, status, output, warningLines)
//       After it. program: "d88extract", "tunerip", "markrip", "bgmsediv" or
//       "dsk2d88"; status: its exit status, 0 to 255, or -1 when it could
//       not be started; output: a Uint8Array of what it printed, stdout and
//       stderr in the order written; warningLines: an array of the indexes
//       (from 0) of the lines of output that msxrip counts as the program's
//       warnings (lines split at "\n").
//   Module.onWarning(line)
//       A warning of msxrip's own, "warning: " and what follows (as msxrip
//       prints it after "msxrip: ").
//   Module.onImageListed(disks)
//       After d88extract's run: what the image's directory lists on each
//       disk and which sectors the disk has. disks: an array, one per disk
//       in the image's order, of {entries, present}. entries: in the
//       directory's order, each {slot, name, firstSector, lastSector,
//       verdict}, name a Uint8Array of the name's bytes, the sectors
//       logical (track = sector / 9, R = sector % 9 + 1), last inclusive,
//       verdict "written", "sizeZero", "notFound" or "unsafeName". present:
//       a Uint8Array, 1 for each logical sector the disk holds whole as
//       d88extract reads it, 0 where it has none; at least 1,440 long.
//   Module.onImageEnd({name, folder, status, warnings, extracted, chunks, sections})
//       After each image's run. name: the image as given; folder: its
//       results folder as shown; status: the image's own status (0, 1 or
//       2); warnings: every warning counted, the programs' and msxrip's own;
//       extracted, chunks, sections: the summary's counts.
//
// And one fact the worker gives msxrip:
//
//   Module.knownSha256
//       An object: for an absolute path (a string), the SHA-256 of the file
//       there, 64 lower-case hex digits. The worker hashes the image it
//       writes with the browser's own SHA-256, so that msxrip need not hash
//       it again in WebAssembly, many times slower; a path not in it, or a
//       module made without it, msxrip hashes itself.
//
// Strings are read as UTF-8, as the page's file system names them.
#include <emscripten.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "linked_runner.hpp"
#include "observer.hpp"
#include "pipeline.hpp"

EM_JS(void, msxrip_page_step_begin, (const char* heading), {
    if (Module['onStepBegin']) Module['onStepBegin'](UTF8ToString(heading));
});
EM_JS(void, msxrip_page_step_end,
      (const char* heading, const char* program, int status, const char* output, unsigned length,
       const std::uint32_t* lines, unsigned count),
      {
          if (!Module['onStepEnd']) return;
          const warningLines = Array.from(HEAPU32.subarray(lines >> 2, (lines >> 2) + count));
          Module['onStepEnd'](UTF8ToString(heading), UTF8ToString(program), status,
                              HEAPU8.slice(output, output + length), warningLines);
      });
EM_JS(void, msxrip_page_warning, (const char* line), {
    if (Module['onWarning']) Module['onWarning'](UTF8ToString(line));
});
// The listing goes over as one disk after the other, each entry by itself,
// and is handed on whole at its end.
EM_JS(void, msxrip_page_listing_disk, (const std::uint8_t* present, unsigned count), {
    if (!Module['onImageListed']) return;
    (Module.msxripListing = Module.msxripListing || []).push({entries: [], present: HEAPU8.slice(present, present + count)});
});
EM_JS(void, msxrip_page_listing_entry,
      (int slot, const char* name, unsigned length, int first, int last, const char* verdict),
      {
          if (!Module['onImageListed']) return;
          const disks = Module.msxripListing;
          disks[disks.length - 1].entries.push({
              slot: slot,
              name: HEAPU8.slice(name, name + length),
              firstSector: first,
              lastSector: last,
              verdict: UTF8ToString(verdict),
          });
      });
EM_JS(void, msxrip_page_listing_end, (), {
    if (!Module['onImageListed']) return;
    const disks = Module.msxripListing || [];
    Module.msxripListing = null;
    Module['onImageListed'](disks);
});
EM_JS(void, msxrip_page_image_end,
      (const char* name, const char* folder, int status, unsigned warnings, unsigned extracted, unsigned chunks,
       unsigned sections),
      {
          if (!Module['onImageEnd']) return;
          Module['onImageEnd']({
              name: UTF8ToString(name),
              folder: UTF8ToString(folder),
              status: status,
              warnings: warnings,
              extracted: extracted,
              chunks: chunks,
              sections: sections,
          });
      });

// Fills `out` with the 64 hex digits the worker gave for `path`; 0 where it
// gave none (or anything but 64 lower-case hex digits).
EM_JS(int, msxrip_page_known_sha256, (const char* path, char* out), {
    const known = Module['knownSha256'];
    const key = UTF8ToString(path);
    const sha = known && Object.prototype.hasOwnProperty.call(known, key) ? known[key] : null;
    if (typeof sha !== 'string' || sha.length !== 64 || /[^0-9a-f]/.test(sha)) return 0;
    for (let i = 0; i < 64; i++) HEAPU8[out + i] = sha.charCodeAt(i);
    return 1;
});

namespace {

// The linked programs, and the digests the worker has at hand.
class PageRunner : public msxrip::LinkedRunner {
public:
    std::optional<std::string> knownSha256(const std::filesystem::path& path) override {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec) return std::nullopt;
        char digits[64];
        if (!msxrip_page_known_sha256(absolute.lexically_normal().generic_string().c_str(), digits)) return std::nullopt;
        return std::string(digits, sizeof digits);
    }
};

const char* verdictName(d88extract::Verdict verdict) {
    switch (verdict) {
    case d88extract::Verdict::written: return "written";
    case d88extract::Verdict::sizeZero: return "sizeZero";
    case d88extract::Verdict::notFound: return "notFound";
    case d88extract::Verdict::unsafeName: return "unsafeName";
    }
    return "written";
}

class PageObserver : public msxrip::Observer {
public:
    void stepBegins(const std::string& heading) override { msxrip_page_step_begin(heading.c_str()); }

    void stepEnds(const msxrip::StepEnd& step) override {
        const std::vector<std::uint32_t> lines(step.warningLines.begin(), step.warningLines.end());
        msxrip_page_step_end(step.heading.c_str(), step.program.c_str(), step.started ? step.status : -1,
                             step.output.data(), static_cast<unsigned>(step.output.size()), lines.data(),
                             static_cast<unsigned>(lines.size()));
    }

    void warned(const std::string& line) override { msxrip_page_warning(line.c_str()); }

    bool wantsListing() const override { return true; }

    void imageListed(const msxrip::ImageListing& listing) override {
        for (const auto& disk : listing.disks) {
            const std::vector<std::uint8_t> present(disk.present.begin(), disk.present.end());
            msxrip_page_listing_disk(present.data(), static_cast<unsigned>(present.size()));
            for (const auto& e : disk.entries) {
                msxrip_page_listing_entry(e.slot, e.name.data(), static_cast<unsigned>(e.name.size()), e.firstSector,
                                          e.lastSector, verdictName(e.verdict));
            }
        }
        msxrip_page_listing_end();
    }

    void imageEnds(const msxrip::ImageEnd& image) override {
        msxrip_page_image_end(image.name.c_str(), image.folder.c_str(), image.status,
                              static_cast<unsigned>(image.warnings), static_cast<unsigned>(image.extracted),
                              static_cast<unsigned>(image.chunks), static_cast<unsigned>(image.sections));
    }
};

}  // namespace

int main(int argc, char** argv) {
    PageRunner linked;
    PageObserver page;
    return msxrip::run(argc, argv, linked, page);
}

// The font mapper's answers kept from one wmark process for the next.
//
// Loading fontconfig's configuration parses every one of its files: about
// 5 ms of every process, more than the rest of a small job and as much as a
// tiled page's drawing. What the mapper makes of it (a face for a request, a
// fallback face for a character) changes only when the configuration, the
// font directories or the environment that fontconfig reads change. The
// store keeps those answers in a file in the user's cache folder together
// with what they were worked out from: the fontconfig version, the
// environment variables it reads, and the status (device, inode, size, times,
// mode) of every configuration file and folder and every font folder it read,
// and of the user's configuration places that did not exist. A later process
// whose stamps are all the same takes the answers without loading the
// configuration; any difference, a damaged file or one that is not the
// user's own and private, and the store is empty.
//
// Only a wmark process uses it (UseFontMatchStore, at its start); a program
// that links the layer for its own renders, the tests and the fuzzer among
// them, loads the configuration as before unless it asks for the store.
#pragma once

#include <fontconfig/fontconfig.h>

#include <optional>
#include <string>

#include "platform/portable/gdi/text/font_engine/font_mapper.h"

namespace wmark::portable {

// Turns the store on for this process, in this folder ("" for the user's
// cache folder, $XDG_CACHE_HOME/wmark or ~/.cache/wmark).
void UseFontMatchStore(const std::string& folder = {});

// Reads the store's file and checks its stamps, once. False when the store is
// off or holds nothing valid for this machine and environment.
bool FontMatchStoreValid();

// The kept answer to a request: nothing when the store does not know it;
// otherwise the face, or nothing for a request that had none.
[[nodiscard]] std::optional<std::optional<MatchedFace>> StoredFontMatch(const std::string& request);

// Keeps an answer worked out with this configuration, for SaveFontMatches.
void KeepFontMatch(const std::string& request, const std::optional<MatchedFace>& face);

// Writes the store's file again with every answer kept, stamped from this
// configuration: a new file put in place of the old, so that a reader never
// sees half of one. Does nothing when the store is off, nothing new was kept
// or the configuration is absent; a folder that cannot be written leaves the
// store as it was.
void SaveFontMatches(FcConfig* config);

}  // namespace wmark::portable

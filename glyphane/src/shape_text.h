// A shape's final text and the order in which a page writes its shapes:
// when a shape's walk ends, its text is built (own text with its runs' case
// rules, or its master shape's text, with field marks replaced by values)
// and the shape is placed in the page's position tree; when the page ends,
// the page's items go to the sink in tree order.
#pragma once

#include <cstdint>

#include "chunk_walk.h"
#include "vsd_session.h"
#include "vsd_sink.h"

namespace glyphane {

// Builds the text of item `index` from the walk's `shape` state and places
// the item (its `position` record) in the position tree.
int32_t BuildShapeText(VsdSession& session, FieldFormatter& formatter, const PageContext& page,
                       uint32_t index, const PositionNode& position, ShapeState* shape);

// Hands the page that was just walked to the sink; field values of texts
// with marks are made as they are written.
int32_t WritePage(VsdSession& session, VsdSink& sink, FieldFormatter& formatter, const PageContext& page);

// The master shape an item names, or null: the first shape of that id in
// the first master of the item's master id.
const MasterShape* FindMasterShape(VsdSession& session, const ShapeItem& item);

// Applies a run's case rule to `text` (UTF-16LE when `utf16`).
enum class RunCase { kAsIs, kUpper, kWordStart };
RunCase CaseOfRun(uint8_t style, uint8_t case_byte);
void ApplyCase(std::string* text, RunCase rule, bool utf16, uint32_t code_page);

}  // namespace glyphane

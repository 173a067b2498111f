#pragma once

// A browser document being saved: a page or the page of one of its frames. The real one lives in
// the browser process, so every query can fail; a failure is a Status, never an exception.
// Whoever holds the std::unique_ptr holds the reference; dropping it releases the document.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

class UrlCache;

// Whether a failure means the page being saved is no longer the one the save began with (its tab
// closed, its frame went away, or it navigated). A save meeting one fails as a whole, frames
// included, rather than keep a part of the page. The codes a document fails with are in
// base/status_codes.h.
inline bool IsDocumentGone(const Status& status) {
    return status.code() == kDocumentClosed || status.code() == kDocumentNavigated;
}

// The attribute a document that marks its frames (see MarksFrames) writes into the start tag of
// each <frame> and <iframe> showing a document, its value the frame's number for MarkedFrame. A
// saved page never keeps it.
inline constexpr std::string_view kFrameMarkerAttribute = "data-kestrune-frame-id";

class Document {
  public:
    virtual ~Document() = default;

    // The document's URL.
    virtual Result<std::string> Url() = 0;
    // The URL relative values in the document resolve against (`document.baseURI`): the value of
    // its <base href> where it has one, else its URL.
    virtual Result<std::string> BaseUrl() = 0;
    // The document's name, as a page title reads.
    virtual Result<std::string> Name() = 0;
    // "loading", "interactive" or "complete".
    virtual Result<std::string> ReadyState() = 0;
    // The document type declaration as the browser serialises it, such as "<!DOCTYPE html>";
    // empty when the document has none.
    virtual Result<std::string> Doctype() = 0;

    // The number of elements in the document's `all` collection.
    virtual Result<std::size_t> ElementCount() = 0;
    // The outer HTML of the element at `index` of the `all` collection, in document order, its
    // line breaks CR LF; kNotAnElement for an item without one.
    virtual Result<std::string> ElementOuterHtml(std::size_t index) = 0;

    // The number of frames of the document, in `window.frames` order.
    virtual Result<std::size_t> FrameCount() = 0;
    // The document of the frame at `index`, or a failure when it cannot be reached.
    virtual Result<std::unique_ptr<Document>> Frame(std::size_t index) = 0;

    // The resources this document loaded. Never null; owned by the document.
    virtual UrlCache& Cache() = 0;

    // With `on`, the element texts read after the next ElementCount carry what only the live page
    // holds: typed form values, shadow roots (as declarative templates), canvas pictures and
    // adopted style sheets (as <style>). An element holding none of them reads as before. A
    // document that keeps no such state ignores it.
    virtual void ReadLiveState(bool /*on*/) {}

    // True when the element texts read (with the live state on) carry kFrameMarkerAttribute in
    // the tag of every frame and iframe that shows a document, wherever it stands (a shadow root
    // included), so that each tag is known for its own frame; tags the page holds only as text
    // or in templates carry none. False: frames are reached by their place in window.frames.
    virtual bool MarksFrames() { return false; }
    // The document of the frame whose tag the last reading marked `number`, or a failure when it
    // cannot be reached.
    virtual Result<std::unique_ptr<Document>> MarkedFrame(std::size_t /*number*/) {
        return Status(kGeneralFailure, "The document does not mark its frames.");
    }
};

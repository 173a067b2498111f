#pragma once

// Every failure code a Status of the program's own carries, in one place so that no two parts
// give one code two meanings. Unscoped, so that a name converts to the int32 code of a Status and
// reads the same wherever it is used. The values are fixed: a failure with no message is shown
// as "Unknown error 0x" and its code (see ResultCodeText), and tests and users know them so.
// Codes that come from elsewhere (a browser's protocol, errno) are passed on as they are.

#include <cstdint>

enum StatusCode : std::int32_t {
    // A failure whose message says all there is to say; no caller tells it apart from others.
    kGeneralFailure = -1,

    // Downloads (HttpClient::Get): the transfer did not complete.
    kHttpUnsupportedUrl = -1,    // not an http or https URL, or not a URL at all
    kHttpCannotConnect = -2,     // name lookup, refused or timed-out connection, proxy failure
    kHttpTlsFailed = -3,         // TLS handshake failed or the certificate was not trusted
    kHttpTooSlow = -4,           // the low-speed or the total-time limit was reached
    kHttpTooLarge = -5,          // the body is longer than the size limit
    kHttpTooManyRedirects = -6,  // more redirects than the client follows
    kHttpAbandoned = -7,         // the receiver asked to stop
    kHttpTransferFailed = -8,    // anything else: connection dropped, malformed response

    // A document being saved (Document).
    // ElementCount: the document has no element collection at all.
    kNoElementCollection = -0x7FFF0001,
    // ElementOuterHtml: the item of the collection has no outer HTML of its own; the text is then
    // looked for in the next one. Any other failure is the document's.
    kNotAnElement = -0x7FFF0002,
    // The page being saved is no longer the one the save began with: its tab closed (or its
    // frame went away), or it navigated. A save meeting one fails as a whole, frames included,
    // rather than keep a part of the page.
    kDocumentClosed = -0x7FFD0004,
    kDocumentNavigated = -0x7FFD0005,

    // The connection to a browser, whatever protocol it speaks.
    kBrowserUnreachable = -0x7FFD0001,       // nothing answers there
    kBrowserNoDevTools = -0x7FFD0002,        // something else answers
    kBrowserTimeout = -0x7FFD0003,           // no answer before the deadline
    kBrowserTargetClosed = kDocumentClosed,  // the tab or frame went
    kBrowserNavigated = kDocumentNavigated,  // the page moved on
    kBrowserConnectionLost = -0x7FFD0006,
    kBrowserProtocolError = -0x7FFD0007,  // any other error answer
    kBrowserNoPage = -0x7FFD0008,         // no page to take
    kBrowserInterrupted = -0x7FFD0009,    // the run is being stopped
    kBrowserNotStarted = -0x7FFD0010,     // the browser of our own could not be started
    kBrowserServerError = -0x7FFD0021,    // the server answered the page with 400 or above

    // Reading an archive's entries (the viewer).
    kZipNoSuchEntry = -0x7FFD0301,  // the archive holds no entry of that name
    // The archive (or the entry) cannot be read: not a ZIP archive, damaged, or a method or an
    // encryption the reader does not handle.
    kZipDamaged = -0x7FFD0302,
    kZipUnreadable = -0x7FFD0303,       // the archive file cannot be opened or read
    kZipTooLarge = -0x7FFD0304,         // the entry is larger than the reader hands out at once
    kViewerCannotListen = -0x7FFD0311,  // the viewer's port cannot be listened on

    // The desktop module could not be loaded, or is not the program's own.
    kDesktopModuleMissing = -0x7FFD0501,
};

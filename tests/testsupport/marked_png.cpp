/*
 * Appends `marker` to a fixed PNG decoded from base64; value() expects the decoding to succeed.
 */
#include "testsupport/marked_png.h"

#include "platform/devtools/devtools_document.h"

std::string MarkedPng(const std::string& marker) {
    return DecodeBase64(
               "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUV"
               "ORK5CYII=")
               .value() +
           marker;
}

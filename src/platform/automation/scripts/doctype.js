function () {
  return document.doctype ? new XMLSerializer().serializeToString(document.doctype) : '';
}

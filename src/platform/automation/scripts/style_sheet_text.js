function (url) {
  for (const sheet of document.styleSheets) {
    if (sheet.href === url) {
      try { return Array.from(sheet.cssRules, r => r.cssText).join('\n') + '\n'; }
      catch (e) { return null; }
    }
  }
  return null;
}

function (index, elements, characters, pieceCharacters, liveState) {
  const all = document.all;
  const out = [];
  let size = 0;
  for (let i = index; i < all.length && out.length < elements; ++i) {
    const html = liveState ? globalThis.kestruneLive.outer(all[i]) : all[i].outerHTML;
    out.push(html);
    size += html.length;
    if (size > characters) break;
  }
  globalThis.kestruneBatch = out;
  return out.map(h => h.length > pieceCharacters ? h.length : h);
}

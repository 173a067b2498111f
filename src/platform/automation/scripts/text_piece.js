function (batchIndex, piece, pieceCharacters) {
  const s = globalThis.kestruneBatch[batchIndex];
  const cut = at => at >= s.length ? s.length :
      at > 0 && (s.charCodeAt(at - 1) & 0xFC00) === 0xD800 ? at - 1 : at;
  const from = cut(piece * pieceCharacters), end = cut((piece + 1) * pieceCharacters);
  return [from, end, s.substring(from, end)];
}

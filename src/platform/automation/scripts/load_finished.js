function (url) {
  // A resource's timing entry is made when its last byte has come. The page keeps only so many
  // entries (250 unless it asks for more); once they are full, a page whose loading has ended
  // holds nothing that is still loading.
  const e = performance.getEntriesByName(url, 'resource');
  if (e.length > 0) {
    const last = e[e.length - 1];
    return last.responseEnd > 0 && !(last.responseStatus >= 400);
  }
  return performance.getEntriesByType('resource').length >= 250 &&
      document.readyState === 'complete';
}

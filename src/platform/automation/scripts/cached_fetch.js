async function (url) {
  // The bytes go through a data: URL: a sandbox may not read the page's typed arrays.
  try {
    const r = await fetch(url, {cache: 'only-if-cached', mode: 'same-origin'});
    if (!r.ok) return null;
    const blob = await r.blob();
    const data = await new Promise((ok, fail) => {
      const reader = new FileReader();
      reader.onload = () => ok(reader.result);
      reader.onerror = () => fail(reader.error);
      reader.readAsDataURL(blob);
    });
    return data.substring(data.indexOf(',') + 1);
  } catch (e) {
    return null;
  }
}

function (...closedRoots) {
  const HTML = 'http://www.w3.org/1999/xhtml';
  const VOID = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame',
    'hr', 'img', 'input', 'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
  const RAW = new Set(['style', 'script', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext']);
  const inert = document.implementation.createHTMLDocument('');
  // How this browser serialises what depends on it: noscript text is raw while scripting is on,
  // and a leading line feed of pre, textarea and listing may be doubled.
  const rawNoscript = (() => {
    const n = document.createElement('noscript'); n.textContent = '<'; return n.innerHTML === '<';
  })();
  const doubledLf = (() => {
    const p = document.createElement('pre'); p.textContent = '\nx';
    return p.outerHTML.startsWith('<pre>\n\n');
  })();
  const escapeText = s => s.replace(/[&<>\u00a0]/g,
    c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '\u00a0': '&nbsp;'})[c]);
  const escapeAttribute = s => s.replace(/[&"<>\u00a0]/g,
    c => ({'&': '&amp;', '"': '&quot;', '<': '&lt;', '>': '&gt;', '\u00a0': '&nbsp;'})[c]);
  const isHtml = (el, names) => el.namespaceURI === HTML && names.has(el.localName);

  const closed = new WeakMap();
  for (const root of closedRoots) if (root && root.host) closed.set(root.host, root);

  // element -> {attributes: [[name, value or null]], text, root, rootStyles, styles}
  const parts = new Map();
  const part = el => {
    let p = parts.get(el);
    if (!p) { p = {attributes: []}; parts.set(el, p); }
    return p;
  };

  // Adopted sheets come after every other sheet of their tree: written as <style> elements at the
  // end, in their order. "</style" in a rule would end the element early; "<\/" is "</" to CSS.
  const sheetsText = sheets => {
    let out = '';
    for (const sheet of sheets) {
      if (sheet.disabled) continue;
      let rules;
      try { rules = Array.from(sheet.cssRules, r => r.cssText).join('\n'); } catch (e) { continue; }
      const media = sheet.media.mediaText;
      out += '<style' + (media ? ' media="' + escapeAttribute(media) + '"' : '') + '>' +
          rules.replace(/<\/(style)/gi, '<\\/$1') + '</style>';
    }
    return out;
  };

  // A field as its markup alone makes it: made anew from its attributes, or parsed from its
  // text (a copy would keep what was typed).
  const inputFromMarkup = el => {
    const copy = inert.createElement('input');
    for (const a of el.attributes) copy.setAttributeNode(inert.importNode(a));
    return copy;
  };
  const selectFromMarkup = el => {
    const holder = inert.createElement('div');
    holder.innerHTML = el.outerHTML;
    const copy = holder.firstElementChild;
    return copy && copy.localName === 'select' ? copy : null;
  };

  const readFormField = el => {
    if (el.namespaceURI !== HTML) return;
    if (el.localName === 'input') {
      const type = el.type;
      if (type === 'checkbox' || type === 'radio') {
        if (el.checked !== el.hasAttribute('checked')) {
          part(el).attributes.push(['checked', el.checked ? '' : null]);
        }
        return;
      }
      // A password stays out of the archive; a file name cannot be given back to a file input.
      if (type === 'password' || type === 'file') return;
      // The value the markup alone gives, cleaned as the type cleans it (a range has one even
      // without a value attribute).
      const probe = inputFromMarkup(el);
      if (probe.value !== el.value) part(el).attributes.push(['value', el.value]);
    } else if (el.localName === 'textarea') {
      if (el.value !== el.defaultValue) part(el).text = el.value;
    } else if (el.localName === 'select') {
      const probe = selectFromMarkup(el);
      if (!probe || probe.options.length !== el.options.length) return;
      for (let i = 0; i < el.options.length; ++i) {
        const option = el.options[i];
        if (option.selected !== probe.options[i].selected) {
          part(option).attributes.push(['selected', option.selected ? '' : null]);
        }
      }
    }
  };

  // The canvas keeps its place, size and style; its pixels become its background picture, over
  // its content box as drawing covers it. A canvas of another origin's pixels cannot be read,
  // and an empty one is left as it is.
  // A blank picture of each size is encoded once, however many canvases have it.
  const blanks = new Map();
  const blankPicture = (width, height) => {
    const size = width + 'x' + height;
    if (!blanks.has(size)) {
      const blank = document.createElement('canvas');
      blank.width = width;
      blank.height = height;
      blanks.set(size, blank.toDataURL('image/png'));
    }
    return blanks.get(size);
  };
  const readCanvas = el => {
    if (el.width === 0 || el.height === 0) return;
    let picture;
    try { picture = el.toDataURL('image/png'); } catch (e) { return; }
    if (!picture.startsWith('data:image/png') || picture === blankPicture(el.width, el.height)) {
      return;
    }
    const style = el.getAttribute('style') || '';
    const glue = style === '' ? '' : (/;\s*$/.test(style) ? ' ' : '; ');
    part(el).attributes.push(['style', style + glue +
        'background-image: url(' + picture + ') !important; ' +
        'background-size: 100% 100% !important; background-repeat: no-repeat !important; ' +
        'background-origin: content-box !important']);
  };

  // Each frame and iframe showing a document gets its number in `frames` written into its tag,
  // so that the tag is known for its own frame wherever it stands; a marker the page wrote itself
  // is taken out.
  const FRAMES = new Set(['frame', 'iframe']);
  const MARKER = 'data-kestrune-frame-id';
  const frames = [];
  const markFrame = el => {
    if (el.contentWindow) {
      part(el).attributes.push([MARKER, String(frames.length)]);
      frames.push(el);
    } else if (el.hasAttribute(MARKER)) {
      part(el).attributes.push([MARKER, null]);
    }
  };

  const visit = root => {
    for (const el of root.querySelectorAll('*')) {
      // An element that cannot be read so is written as the browser writes it.
      try {
        if (el.namespaceURI === HTML && el.localName === 'canvas') readCanvas(el);
        else readFormField(el);
      } catch (e) {
        parts.delete(el);
      }
      if (isHtml(el, FRAMES)) markFrame(el);
      const shadow = el.shadowRoot || closed.get(el);
      if (shadow) {
        const p = part(el);
        p.root = shadow;
        if (shadow.adoptedStyleSheets.length > 0) p.rootStyles = sheetsText(shadow.adoptedStyleSheets);
        visit(shadow);
      }
    }
  };
  visit(document);
  if (document.adoptedStyleSheets.length > 0) {
    const body = document.body;
    const target = body && body.localName === 'body' ? body : (document.head || document.documentElement);
    const styles = sheetsText(document.adoptedStyleSheets);
    if (target && styles) part(target).styles = styles;
  }

  // Every element from the root down to a changed one is written here rather than by the browser.
  const onPath = new Set();
  for (const el of parts.keys()) {
    for (let n = el; n && !onPath.has(n);) {
      onPath.add(n);
      const parent = n.parentNode;
      n = parent && parent.nodeType === 11 && parent.host ? parent.host
          : (parent && parent.nodeType === 1 ? parent : null);
    }
  }

  const children = (parent, raw) => {
    let out = '';
    for (let n = parent.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 1) out += outer(n);
      else if (n.nodeType === 3) out += raw ? n.data : escapeText(n.data);
      else if (n.nodeType === 8) out += '<!--' + n.data + '-->';
      else if (n.nodeType === 7) out += '<?' + n.target + ' ' + n.data + '>';
    }
    return out;
  };

  const outer = el => {
    if (!onPath.has(el)) return el.outerHTML;
    const p = parts.get(el);
    const copy = inert.importNode(el, false);
    if (p) {
      for (const [name, value] of p.attributes) {
        if (value === null) copy.removeAttribute(name); else copy.setAttribute(name, value);
      }
    }
    const empty = copy.outerHTML;
    if (isHtml(el, VOID)) return empty;
    const cut = empty.lastIndexOf('</');
    let out = empty.slice(0, cut);
    if (p && p.root) {
      const root = p.root;
      out += '<template shadowrootmode="' + root.mode + '"' +
          (root.delegatesFocus ? ' shadowrootdelegatesfocus=""' : '') +
          (root.clonable ? ' shadowrootclonable=""' : '') +
          (root.serializable ? ' shadowrootserializable=""' : '') + '>' +
          children(root, false) + (p.rootStyles || '') + '</template>';
    }
    const leadingLf = t => t.startsWith('\n') ? '\n' : '';
    if (p && p.text !== undefined) {
      // The parser drops a line feed right after <textarea>.
      out += leadingLf(p.text) + escapeText(p.text);
    } else {
      const first = el.firstChild;
      if (doubledLf && isHtml(el, new Set(['pre', 'textarea', 'listing'])) && first &&
          first.nodeType === 3) {
        out += leadingLf(first.data);
      }
      out += children(el, isHtml(el, RAW) || (rawNoscript && isHtml(el, new Set(['noscript']))));
    }
    if (p && p.styles) out += p.styles;
    return out + empty.slice(cut);
  };

  globalThis.kestruneLive = {outer, frames};
  return parts.size;
}

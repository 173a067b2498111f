function (...closedRoots) {
  const HTML = 'http://www.w3.org/1999/xhtml';
  const HOSTS = new Set(['article', 'aside', 'blockquote', 'body', 'div', 'footer', 'h1', 'h2',
    'h3', 'h4', 'h5', 'h6', 'header', 'main', 'nav', 'p', 'section', 'span']);
  const known = new Set(closedRoots.map(root => root.host));
  const hosts = [];
  const visit = root => {
    for (const el of root.querySelectorAll('*')) {
      if (el.shadowRoot) { visit(el.shadowRoot); continue; }
      if (known.has(el) || el.namespaceURI !== HTML) continue;
      if (el.localName.includes('-') || HOSTS.has(el.localName)) hosts.push(el);
    }
  };
  visit(document);
  for (const root of closedRoots) visit(root);
  return hosts;
}

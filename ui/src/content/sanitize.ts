// Project descriptions come from the repositories as HTML written by anyone. Before one is put into the page it
// is parsed (inert: DOMParser runs no script and loads no picture) and rebuilt from an allow-list: unknown tags
// lose their markup but keep their text, dangerous ones go whole, and only a handful of plain attributes stay.

// Repository descriptions holding an opening script or style tag are not shown at all, however the tag is spelt.
const UNSAFE_TAG = /<\s*(?:script|style)\b/i;

export function isUnsafeDescription(html: string): boolean {
  return UNSAFE_TAG.test(html);
}

// Picture hosts the page's content policy admits by default (the repositories' CDNs and the mod mirror);
// a picture from anywhere else would be blocked, so its alternative text is shown in a frame instead.
export const DEFAULT_IMAGE_ORIGINS: readonly string[] = [
  "https://cdn.modrinth.com",
  "https://media.forgecdn.net",
  "https://mod.mcimirror.top",
];

// Tags kept with their children; anything not here and not in DROPPED is replaced by its children.
const KEPT = new Set([
  "a", "abbr", "b", "blockquote", "br", "caption", "center", "code", "dd", "del", "details", "div", "dl", "dt",
  "em", "figcaption", "figure", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "img", "ins", "kbd", "li", "mark",
  "ol", "p", "pre", "q", "s", "small", "span", "strong", "sub", "summary", "sup", "table", "tbody", "td", "tfoot",
  "th", "thead", "tr", "u", "ul",
]);

// Tags removed together with everything inside them.
const DROPPED = new Set([
  "applet", "audio", "base", "button", "canvas", "embed", "form", "frame", "frameset", "head", "iframe", "input",
  "link", "math", "meta", "noembed", "noframes", "noscript", "object", "option", "script", "select", "source",
  "style", "svg", "template", "textarea", "title", "track", "video",
]);

// Attributes kept per tag (none anywhere else: no style, no class, no event handlers).
const ATTRIBUTES: Record<string, readonly string[]> = {
  a: ["href", "title"],
  img: ["src", "alt", "title", "width", "height"],
  td: ["colspan", "rowspan"],
  th: ["colspan", "rowspan"],
  ol: ["start"],
  abbr: ["title"],
};

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);
const IMAGE_DATA = /^data:image\/(?:png|jpeg|gif|webp);base64,/i;

export interface SanitizeOptions {
  // Origins (scheme://host[:port]) pictures may come from.
  imageOrigins?: readonly string[];
}

// An absolute web or mail address, or null for anything else (relative, javascript:, data:, malformed).
export function safeLink(href: string): string | null {
  let url: URL;
  try {
    url = new URL(href.trim());
  } catch {
    return null;
  }
  return LINK_SCHEMES.has(url.protocol) ? url.href : null;
}

function admittedImage(src: string, origins: readonly string[]): string | null {
  const text = src.trim();
  if (IMAGE_DATA.test(text)) return text;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return origins.includes(url.origin) ? url.href : null;
}

function clean(source: Node, into: Node, doc: Document, origins: readonly string[]): void {
  for (const child of Array.from(source.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      into.appendChild(doc.createTextNode(child.textContent ?? ""));
      continue;
    }
    if (!(child instanceof Element)) continue; // comments, processing instructions
    const tag = child.localName.toLowerCase();
    if (DROPPED.has(tag) || child.namespaceURI !== "http://www.w3.org/1999/xhtml") continue;
    if (!KEPT.has(tag)) {
      clean(child, into, doc, origins);
      continue;
    }
    if (tag === "img") {
      into.appendChild(picture(child, doc, origins));
      continue;
    }
    const out = doc.createElement(tag);
    for (const name of ATTRIBUTES[tag] ?? []) {
      const value = child.getAttribute(name);
      if (value === null) continue;
      if (name === "href") {
        const link = safeLink(value);
        if (link) out.setAttribute("href", link);
      } else if (/^\d{1,4}$/.test(value) || (name !== "colspan" && name !== "rowspan" && name !== "start")) {
        out.setAttribute(name, value);
      }
    }
    if (tag === "a" && out.hasAttribute("href")) out.setAttribute("rel", "noopener noreferrer");
    clean(child, out, doc, origins);
    into.appendChild(out);
  }
}

function picture(img: Element, doc: Document, origins: readonly string[]): Element {
  const alt = img.getAttribute("alt") ?? "";
  const src = admittedImage(img.getAttribute("src") ?? "", origins);
  if (!src) {
    const frame = doc.createElement("span");
    frame.setAttribute("data-blocked-image", "");
    frame.textContent = alt;
    return frame;
  }
  const out = doc.createElement("img");
  out.setAttribute("src", src);
  out.setAttribute("alt", alt);
  out.setAttribute("loading", "lazy");
  for (const name of ["title", "width", "height"]) {
    const value = img.getAttribute(name);
    if (value !== null && (name === "title" || /^\d{1,4}%?$/.test(value))) out.setAttribute(name, value);
  }
  return out;
}

// The page's policy refuses inline event handlers, yet the browser reports every one its parser meets, even
// in an inert document that will never run it. So handler attributes are renamed in the text before any
// parser sees it ("onerror=" becomes "x-onerror=", which the allow-list drops like any unknown attribute).
// Quoted values are left alone.
export function disarmHandlers(html: string): string {
  return html.replace(/<[a-zA-Z](?:"[^"]*"|'[^']*'|[^'">])*/g, (tag) =>
    tag
      .split(/("[^"]*"|'[^']*')/)
      .map((part, i) => (i % 2 === 1 ? part : part.replace(/(^|[\s/])(on)/gi, "$1x-$2")))
      .join(""),
  );
}

// The description as safe HTML for v-html. Links keep their address but never navigate the page:
// the element showing it routes clicks through `linkTarget` to the system browser.
export function sanitizeHtml(html: string, options: SanitizeOptions = {}): string {
  const origins = options.imageOrigins ?? DEFAULT_IMAGE_ORIGINS;
  const parsed = new DOMParser().parseFromString(disarmHandlers(html), "text/html");
  const doc = document.implementation.createHTMLDocument("");
  const root = doc.createElement("div");
  clean(parsed.body, root, doc, origins);
  return root.innerHTML;
}

// The address a click inside a sanitised description should open, or null when it did not hit a link.
export function linkTarget(event: Event): string | null {
  const target = event.target;
  if (!(target instanceof Element)) return null;
  const anchor = target.closest("a[href]");
  return anchor ? safeLink(anchor.getAttribute("href") ?? "") : null;
}

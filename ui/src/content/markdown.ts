// Modrinth project pages are Markdown with HTML mixed in. This turns the common part of it (headings,
// paragraphs, lists, quotes, code, emphasis, links, pictures, rules) into HTML and passes inline and block
// HTML through as written. Its output is never shown as it is: it goes through sanitizeHtml like every other
// description, so this only has to be faithful, not safe.

const escapeCode = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escapeAttribute = (s: string) => s.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

export function inlineMarkdown(text: string): string {
  // Code spans first, kept out of the reach of the other rules.
  const codes: string[] = [];
  let out = text.replace(/`([^`]+)`/g, (_, code: string) => {
    codes.push(`<code>${escapeCode(code)}</code>`);
    return `\uE000${codes.length - 1}\uE000`;
  });
  out = out
    .replace(/!\[([^\]]*)\]\(\s*<?([^)\s>]*)>?(?:\s+"([^"]*)")?\s*\)/g, (_, alt: string, src: string, title?: string) => {
      const t = title ? ` title="${escapeAttribute(title)}"` : "";
      return `<img src="${escapeAttribute(src)}" alt="${escapeAttribute(alt)}"${t}>`;
    })
    .replace(/\[([^\]]+)\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)/g, (_, label: string, href: string) => {
      return `<a href="${escapeAttribute(href)}">${label}</a>`;
    })
    .replace(/<(https?:\/\/[^>\s]+)>/g, (_, href: string) => `<a href="${escapeAttribute(href)}">${href}</a>`)
    .replace(/(\*\*|__)(?=\S)([\s\S]*?\S)\1/g, "<strong>$2</strong>")
    .replace(/(^|[^\w*])\*(?=\S)([^*]*?\S)\*/g, "$1<em>$2</em>")
    .replace(/(^|[^\w])_(?=\S)([^_]*?\S)_(?!\w)/g, "$1<em>$2</em>")
    .replace(/~~(?=\S)([\s\S]*?\S)~~/g, "<del>$1</del>")
    .replace(/ {2,}\n|\\\n/g, "<br>");
  return out.replace(/\uE000(\d+)\uE000/g, (_, i: string) => codes[Number(i)]);
}

const LIST_ITEM = /^(\s*)([-*+]|\d+[.)])\s+(.*)$/;
const HEADING = /^(#{1,6})\s+(.*?)\s*#*\s*$/;
const RULE = /^\s*([-*_])(\s*\1){2,}\s*$/;
const FENCE = /^\s*(```|~~~)/;

export function renderMarkdown(source: string): string {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  const out: string[] = [];
  let i = 0;
  const blank = (l: string | undefined) => l === undefined || l.trim() === "";
  while (i < lines.length) {
    const line = lines[i];
    if (blank(line)) {
      i++;
      continue;
    }
    const fence = FENCE.exec(line);
    if (fence) {
      const body: string[] = [];
      for (i++; i < lines.length && !lines[i].trim().startsWith(fence[1]); i++) body.push(lines[i]);
      i++;
      out.push(`<pre><code>${escapeCode(body.join("\n"))}</code></pre>`);
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1].length;
      out.push(`<h${level}>${inlineMarkdown(heading[2])}</h${level}>`);
      i++;
      continue;
    }
    if (RULE.test(line)) {
      out.push("<hr>");
      i++;
      continue;
    }
    if (/^\s*>/.test(line)) {
      const quoted: string[] = [];
      for (; i < lines.length && !blank(lines[i]); i++) quoted.push(lines[i].replace(/^\s*>\s?/, ""));
      out.push(`<blockquote>${renderMarkdown(quoted.join("\n"))}</blockquote>`);
      continue;
    }
    const item = LIST_ITEM.exec(line);
    if (item) {
      const ordered = /\d/.test(item[2]);
      const items: string[] = [];
      for (; i < lines.length; i++) {
        const m = LIST_ITEM.exec(lines[i]);
        if (m && /\d/.test(m[2]) === ordered) items.push(m[3]);
        else if (!blank(lines[i]) && items.length && /^\s+/.test(lines[i])) items[items.length - 1] += `\n${lines[i].trim()}`;
        else break;
      }
      const tag = ordered ? "ol" : "ul";
      out.push(`<${tag}>${items.map((t) => `<li>${inlineMarkdown(t)}</li>`).join("")}</${tag}>`);
      continue;
    }
    // A paragraph, or HTML written as a block: both run to the next blank line.
    const para: string[] = [];
    for (; i < lines.length && !blank(lines[i]) && !HEADING.test(lines[i]) && !FENCE.test(lines[i]); i++) para.push(lines[i]);
    const text = para.join("\n");
    out.push(/^\s*<[a-zA-Z!/]/.test(text) ? inlineMarkdown(text) : `<p>${inlineMarkdown(text)}</p>`);
  }
  return out.join("\n");
}

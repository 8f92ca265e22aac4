import Markdown from "react-markdown";
import { describe, expect, it } from "vitest";
import { rehypePlugins, remarkPlugins } from "./pipeline";
import { headingIds, headingTexts, pieceWithAnchor } from "./slugs";
import { renderToElement } from "./testing";

const renderedIds = (text: string) =>
  Array.from(
    renderToElement(
      <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins(false)}>
        {text}
      </Markdown>,
    ).querySelectorAll("h1, h2, h3, h4, h5, h6"),
    (h) => h.id,
  );

describe("heading ids read from the source", () => {
  it.each([
    ["a plain heading", "# Plain words"],
    ["closing hashes", "## Closed ##"],
    ["inline markup", "## With **bold**, *emphasis*, ~~gone~~ and `code`"],
    ["a link and an image", "### See [the page](https://example.com) ![icon](a.png) here"],
    ["snake_case and _emphasis_", "## a_b_c and _under_"],
    ["escaped characters", "## Not \\*emphasis\\* \\# here"],
    ["non-Latin text", "## 第 3 节 标题"],
    ["a setext heading of each level", "Top\n===\n\nSecond\n---"],
    ["the same heading twice", "## Same\n\ntext\n\n## Same"],
    ["an empty heading", "##\n\ntext"],
    ["a fenced code block's lines", "```sh\n# a comment\n```\n\n~~~\n## no\n~~~"],
    ["a rule under a blank line", "text\n\n---"],
    ["a rule under a heading", "## Heading\n---"],
    ["a hash without a space", "#hashtag"],
    ["inline math", "## Area $r^2$ and $$a_1$$ here"],
    ["markup inside code", "## The `__init__` and `**kw**` of `$x$`"],
    ["an escaped dollar", "## Costs \\$5 and \\$6"],
  ])("match the preview's for %s", (_name, text) => {
    expect(headingIds(headingTexts(text))).toEqual(renderedIds(text));
  });
});

describe("pieceWithAnchor", () => {
  const pieces = ["Intro text.\n", "## First part\n\nBody.\n", "Second part\n-----------\n", "```\n## Third\n```\n", "## Last\n"];

  it.each([
    ["an ATX heading", "first-part", 1],
    ["a setext heading", "second-part", 2],
    ["the sanitised form of an id", "user-content-last", 4],
    ["a heading inside code", "third", null],
    ["no heading of that id", "missing", null],
    ["an empty id", "", null],
  ])("finds %s", (_name, id, piece) => {
    expect(pieceWithAnchor(pieces, id)).toBe(piece);
  });
});

// The About panel's tips. A link is written as [text](address).
import { MIRROR_CHYAN_URL, REPOSITORY_URL } from "../app/links";

export const TIPS: Record<string, readonly string[]> = {
  "zh-CN": [
    `访问 GitHub 较慢时，可以通过 [Mirror酱](${MIRROR_CHYAN_URL}) 下载更新`,
    `在设置中填写 Mirror酱 CDK 即可使用镜像下载，[前往获取](${MIRROR_CHYAN_URL})`,
    "按 Ctrl+N 可以快速新建一篇笔记",
    "笔记支持 Markdown 和 LaTeX 公式，例如 $E=mc^2$",
    "把笔记拖到分类文件夹上，就能把它归入该分类",
    "在设置中可以切换浅色和深色主题",
    `青简是免费开源的软件，欢迎到 [GitHub](${REPOSITORY_URL}) 参与`,
  ],
  "en-US": [
    `When GitHub is slow to reach, updates can come through [MirrorChyan](${MIRROR_CHYAN_URL})`,
    `Enter a MirrorChyan CDK in the settings to download through the mirror — [get one](${MIRROR_CHYAN_URL})`,
    "Press Ctrl+N to create a new note",
    "Notes support Markdown and LaTeX formulas, such as $E=mc^2$",
    "Drag a note onto a category folder to file it there",
    "Switch between the light and dark themes in the settings",
    `青简 is free and open source — join us on [GitHub](${REPOSITORY_URL})`,
  ],
  "zh-HK": [
    `連線 GitHub 較慢時，可以透過 [Mirror醬](${MIRROR_CHYAN_URL}) 下載更新`,
    `在設定中填寫 Mirror醬 CDK 即可使用鏡像下載，[前往取得](${MIRROR_CHYAN_URL})`,
    "按 Ctrl+N 可以快速新增一篇筆記",
    "筆記支援 Markdown 和 LaTeX 公式，例如 $E=mc^2$",
    "把筆記拖到分類資料夾上，就能把它歸入該分類",
    "在設定中可以切換淺色和深色主題",
    `青簡是免費開源的軟件，歡迎到 [GitHub](${REPOSITORY_URL}) 參與`,
  ],
};

/** The tips of a language; an unknown one gets the simplified Chinese tips. */
export function tipsFor(language: string | undefined): readonly string[] {
  return (language && TIPS[language]) || TIPS["zh-CN"];
}

export type TipPiece = { text: string } | { text: string; url: string };

/** A tip cut into plain text and [text](address) links. */
export function tipPieces(tip: string): TipPiece[] {
  const pieces: TipPiece[] = [];
  const link = /\[([^\]]+)\]\(([^)\s]+)\)/g;
  let at = 0;
  for (let m = link.exec(tip); m; m = link.exec(tip)) {
    if (m.index > at) pieces.push({ text: tip.slice(at, m.index) });
    pieces.push({ text: m[1], url: m[2] });
    at = m.index + m[0].length;
  }
  if (at < tip.length) pieces.push({ text: tip.slice(at) });
  return pieces;
}

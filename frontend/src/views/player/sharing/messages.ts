// Texts of sharing to the web.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  share_open: { en: 'Share to web', ko: '웹에 공유', zh: '分享到网页', ja: 'Web に共有', it: 'Condividi sul web' },
  share_title: { en: 'Share to web', ko: '웹에 공유', zh: '分享到网页', ja: 'Web に共有', it: 'Condividi sul web' },
  share_field_title: { en: 'Title', ko: '제목', zh: '标题', ja: 'タイトル', it: 'Titolo' },
  share_description: { en: 'Description', ko: '설명', zh: '描述', ja: '説明', it: 'Descrizione' },
  share_sourceTitle: { en: 'Source title', ko: '원본 제목', zh: '来源标题', ja: '出典のタイトル', it: 'Titolo della fonte' },
  share_sourceUrl: { en: 'Source address', ko: '원본 주소', zh: '来源地址', ja: '出典のアドレス', it: 'Indirizzo della fonte' },
  share_visibility: { en: 'Visibility', ko: '공개 범위', zh: '可见性', ja: '公開範囲', it: 'Visibilità' },
  share_vis_public: { en: 'Public', ko: '공개', zh: '公开', ja: '公開', it: 'Pubblico' },
  share_vis_unlisted: { en: 'Unlisted', ko: '일부 공개', zh: '不公开列出', ja: '限定公開', it: 'Non in elenco' },
  share_vis_private: { en: 'Private', ko: '비공개', zh: '私密', ja: '非公開', it: 'Privato' },
  share_attest: { en: 'I have the right to share these subtitles.', ko: '이 자막을 공유할 권리가 있어요.', zh: '我有权分享这些字幕。', ja: '私はこれらの字幕を共有する権利を持っています。', it: 'Ho il diritto di condividere questi sottotitoli.' },
  share_go: { en: 'Share', ko: '공유', zh: '分享', ja: '共有', it: 'Condividi' },
  share_done: { en: 'Shared to quillmere-web.', ko: 'quillmere-web에 공유했어요.', zh: '已分享到 quillmere-web。', ja: 'quillmere-web に共有しました。', it: 'Condiviso su quillmere-web.' },
  share_copy: { en: 'Copy link', ko: '링크 복사', zh: '复制链接', ja: 'リンクをコピー', it: 'Copia link' },
  share_sign_in: { en: 'Sign-in required.', ko: '로그인이 필요해요.', zh: '需要登录。', ja: 'サインインが必要です。', it: 'È necessario accedere.' },
  share_failed: { en: 'Share failed: {error}', ko: '공유 실패: {error}', zh: '分享失败：{error}', ja: '共有に失敗しました：{error}', it: 'Condivisione non riuscita: {error}' },
  share_note_failed: { en: 'The study note could not be read, so nothing was shared: {error}', ko: '학습 노트를 읽지 못해서 아무것도 공유하지 않았어요: {error}', zh: '无法读取学习笔记，因此未分享任何内容：{error}', ja: '学習ノートを読み取れなかったため、何も共有されませんでした：{error}', it: 'Impossibile leggere la nota di studio, quindi non è stato condiviso nulla: {error}' },
});
